// The fixed hardware windows of the pre-memory phase, and the PCI functions in them.
#pragma once

#include "base/register.h"

namespace vey {

inline constexpr u32 PciExpressBase = 0xF8000000;
inline constexpr u32 SidebandBase = 0xFD000000;
inline constexpr u32 PwrmBase = 0xFE000000;
inline constexpr u32 SpiBase = 0xFE010000;
inline constexpr u32 TraceHubBase = 0xFE100000;
inline constexpr u32 HpetBase = 0xFED00000;
inline constexpr u32 TxtBase = 0xFED30000;
inline constexpr u32 TpmBase = 0xFED40000;

constexpr u32 PciExpressOffset(u8 bus, u8 device, u8 function) { return bus << 20 | device << 15 | function << 12; }

// The value for the configuration index port.
constexpr u32 PciCf8Address(u8 bus, u8 device, u8 function, u8 offset) {
  return 1u << 31 | bus << 16 | device << 11 | function << 8 | (offset & 0xFC);
}
inline constexpr u16 PciIndexPort = 0xCF8;
inline constexpr u16 PciDataPort = 0xCFC;

constexpr MmioBlock PciConfig(u8 bus, u8 device, u8 function) {
  return {PciExpressBase + PciExpressOffset(bus, device, function)};
}

inline constexpr MmioBlock HostBridgePci = PciConfig(0, 0, 0);
inline constexpr MmioBlock IgdPci = PciConfig(0, 2, 0);
inline constexpr MmioBlock SataPci = PciConfig(0, 23, 0);
inline constexpr MmioBlock LpcPci = PciConfig(0, 31, 0);
inline constexpr MmioBlock P2sbPci = PciConfig(0, 31, 1);
inline constexpr MmioBlock PmcPci = PciConfig(0, 31, 2);
inline constexpr MmioBlock SmbusPci = PciConfig(0, 31, 4);
inline constexpr MmioBlock SpiPci = PciConfig(0, 31, 5);
inline constexpr MmioBlock TraceHubPci = PciConfig(0, 31, 7);

// The header that every PCI function has.
struct PciVendorId : Register<0x00, u16> {
  static constexpr u16 Absent = 0xFFFF;
};
struct PciDeviceId : Register<0x02, u16> {};
struct PciCommand : Register<0x04, u16> {
  static constexpr Bit<0> IoDecode{};
  static constexpr Bit<1> MemoryDecode{};
  static constexpr Bit<2> BusMaster{};
};
struct PciCommandByte : Register<PciCommand::Offset, u8> {};
struct PciRevisionId : Register<0x08, u8> {};
struct PciBar0 : Register<0x10> {};

inline bool IsPciFunctionPresent(MmioBlock config) { return config.Read<PciVendorId>() != PciVendorId::Absent; }

}  // namespace vey
