#include "pei/silicon_init/pch/root_ports.h"

#include "pei/silicon_init/pch/p2sb.h"

namespace vey {
namespace {

constexpr struct {
  u8 Device;
  u8 Port;
} Controllers[] = {{0x1C, 0xE0}, {0x1C, 0xE1}, {0x1D, 0xE2}, {0x1D, 0xE3}, {0x1B, 0xE4}, {0x1B, 0xC9}};

struct RootPortStraps : Register<0xFC> {
  static constexpr Field<15, 14> Split{};
};

}  // namespace

SidebandBlock RootPortController(u8 controller) { return {Controllers[controller].Port}; }

Result<PciDeviceFunction> GetRootPortDeviceFunction(u8 port) {
  if (port >= PchRootPortCount()) return Failure(Status::InvalidParameter);
  const u8 controller = port / RootPortsPerController;
  const u32 config = RootPortController(controller).Read<RootPortControllerConfig>();
  const u8 function = RootPortControllerConfig::Function[port % RootPortsPerController].Get(config);
  return PciDeviceFunction{Controllers[controller].Device, function};
}

Result<MmioBlock> GetRootPortConfigBase(u8 port) {
  const auto place = GetRootPortDeviceFunction(port);
  RETURN_IF_ERROR(place);
  return PciConfig(0, place->Device, place->Function);
}

Result<u32> RootPortReadViaSideband(u8 port) {
  const auto& controller = Controllers[port / RootPortsPerController];
  SidebandMessage message{.Port = controller.Port,
                          .Opcode = SidebandOpcode::ConfigRead,
                          .Offset = RootPortStraps::Offset,
                          .Fid = SidebandFid(controller.Device, port % RootPortsPerController)};
  RETURN_IF_ERROR(P2sbSidebandMessage(message));
  return message.Data;
}

LaneSplit ReadRootPortLinkField(u8 controller) {
  const u32 straps = RootPortReadViaSideband(controller * RootPortsPerController).value_or(0);
  return static_cast<LaneSplit>(RootPortStraps::Split.Get(straps));
}

}  // namespace vey
