// Where the PCH's PCIe root ports are. They are numbered from 0, four to a controller.
#pragma once

#include "pei/silicon_init/pch/identity.h"
#include "pei/silicon_init/pch/sideband.h"

namespace vey {

// Both fields are indexed by the port's place in the controller.
struct RootPortControllerConfig : Register<0> {
  static constexpr FieldArray<2, 0, 4> Function{};
  static constexpr FieldArray<16, 16> Disabled{};
};

// How a controller's four lanes are shared. A wide port uses the lanes of those after it.
enum class LaneSplit : u8 { FourX1, OneX2TwoX1, TwoX2, OneX4 };

struct PciDeviceFunction {
  u8 Device;
  u8 Function;
};

SidebandBlock RootPortController(u8 controller);

// InvalidParameter for a port that this PCH does not have.
Result<PciDeviceFunction> GetRootPortDeviceFunction(u8 port);
Result<MmioBlock> GetRootPortConfigBase(u8 port);

// Configuration register 0xFC. The sideband reaches it even when the port is hidden from PCI.
Result<u32> RootPortReadViaSideband(u8 port);

// A controller that does not answer counts as FourX1.
LaneSplit ReadRootPortLinkField(u8 controller);

}  // namespace vey
