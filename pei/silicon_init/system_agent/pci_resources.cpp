#include "pei/silicon_init/system_agent/pci_resources.h"

namespace vey {
namespace {

// One of six, each at its own offset from the first.
struct Bar : PciBar0 {
  static constexpr u32 Count = 6;
  static constexpr Bit<0> IsIo{};
  static constexpr Field<2, 1> Type{};
  static constexpr u32 Type64Bit = 2;
  static constexpr Field<31, 4> Address{};
};

}  // namespace

u8 AssignBridgeBuses(u8 bus) {
  u8 last = bus;
  for (const PciLocation device : PresentDevices(bus)) {
    if (!device.IsBridge() || last >= HighestBus) continue;
    const MmioBlock bridge = device.Config();
    const u8 secondary = last + 1;
    bridge.Write<PciPrimaryBus>(bus);
    bridge.Write<PciSecondaryBus>(secondary);
    bridge.Write<PciSubordinateBus>(AllBuses);
    AnnounceBusNumber(secondary);
    last = AssignBridgeBuses(secondary);
    bridge.Write<PciSubordinateBus>(last);
  }
  return last;
}

// The deepest first: a bridge is out of reach once the one above it has lost its numbers.
void ReleaseBridgeBuses(u8 lastBus) {
  for (u8 bus = lastBus; bus > 0; --bus) {
    for (const PciLocation device : PresentDevices(bus)) {
      if (device.IsBridge()) device.Config().Write<PciBusNumbers>(0);
    }
  }
}

u32 SizeDeviceBars(MmioBlock function) {
  if (function.Read<PciBaseClass>() == PciBaseClass::Bridge) return 0;
  u32 bytes = 0;
  for (u32 index = 0; index < Bar::Count; ++index) {
    const MmioBlock bar = function.At(index * sizeof(u32));
    const u32 saved = bar.Read<Bar>();
    bar.Write<Bar>(0);
    bar.Write<Bar>(~0u);
    const u32 probed = bar.Read<Bar>();
    bar.Write<Bar>(saved);
    if (probed == saved || Bar::IsIo.IsSet(saved)) continue;
    bytes = AddMmioBytes(bytes, ~(probed & Bar::Address.Mask) + 1);
    if (Bar::Type.Get(saved) == Bar::Type64Bit) ++index;
  }
  return bytes;
}

}  // namespace vey
