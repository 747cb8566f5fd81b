// The PCH's high-speed I/O lanes: which PHY each is on, and which kind of port owns it.
#pragma once

#include <array>
#include <optional>

#include "pei/silicon_init/pch/identity.h"
#include "pei/silicon_init/pch/sideband.h"

namespace vey {

// There are other codes.
enum class LaneOwner : u8 { Pcie = 0, Sata = 2 };

// A setting that all PCIe lanes share is in one of the PHYs.
inline constexpr SidebandBlock AnalogPhy{0xE9};
struct AnalogSetting : Register<0x8108> {
  static constexpr Bit<10> Enable{};
  static constexpr Field<23, 16> Level{};
};

// The FIA's four registers of owner codes, for lanes 0 to 31.
using LaneOwnerRegisters = std::array<u32, 4>;

// The two that an LP PCH lacks count as 0.
LaneOwnerRegisters ReadLaneOwnerRegisters(PchSeries series);

// Success when any lane of the PHY at this port has this owner, or when the port has no lanes to ask about.
Status CheckLaneOwnership(u8 port, LaneOwner owner, PchSeries series, const LaneOwnerRegisters& registers);

// InvalidParameter for a lane that this PCH does not have.
Result<LaneOwner> GetLaneOwner(u8 lane);

// The lane's registers in its PHY.
std::optional<SidebandBlock> GetHsioLaneInfo(u8 lane);

// Unsupported when no lane that the port could use is given to its kind.
Result<u8> GetFunctionLane(u8 sataPort);
Result<u8> GetPcieLane(u8 rootPort);

// The read makes sure that a PHY has taken one setting before it gets the next.
inline void UpdateAndReadBack(SidebandBlock phy, u16 offset, FieldValues<u32> fields) {
  SidebandAndOr32(phy.Port, phy.Base + offset, ~fields.Mask, fields.Bits);
  SidebandRead(phy.Port, phy.Base + offset, sizeof(u32));
}

}  // namespace vey
