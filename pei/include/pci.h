// Walking a PCI tree that has no resources yet.
#pragma once

#include "base/bits.h"
#include "pei/include/address_map.h"

namespace vey {

struct PciIds : Register<0x00> {};  // vendor and device
struct PciClass : Register<0x0A, u16> {
  static constexpr u16 OldVga = 0x0001;
  static constexpr u16 Vga = 0x0300;
  static constexpr u16 PciBridge = 0x0604;
};
struct PciBaseClass : Register<0x0B, u8> {
  static constexpr u8 Bridge = 6;
};
struct PciHeaderType : Register<0x0E, u8> {
  static constexpr Bit<7> MultiFunction{};
};

// The header of a bridge.
struct PciBusNumbers : Register<0x18> {
  static constexpr Field<15, 8> Secondary{};
  static constexpr Field<23, 16> Subordinate{};
};
struct PciPrimaryBus : Register<0x18, u8> {};
struct PciSecondaryBus : Register<0x19, u8> {};
struct PciSubordinateBus : Register<0x1A, u8> {};

struct PciLocation {
  u8 Bus;
  u8 Device;
  u8 Function;

  constexpr MmioBlock Config() const { return PciConfig(Bus, Device, Function); }
  bool IsPresent() const { return IsPciFunctionPresent(Config()); }
  bool IsBridge() const { return Config().Read<PciClass>() == PciClass::PciBridge; }
};

// Function 0 of each device that answers.
inline auto PresentDevices(u8 bus) {
  constexpr u8 DevicesPerBus = 32;
  return Indexes(DevicesPerBus) | std::views::transform([bus](u8 device) { return PciLocation{bus, device}; }) |
         std::views::filter(&PciLocation::IsPresent);
}

inline auto PresentFunctions(PciLocation device) {
  const u8 count = PciHeaderType::MultiFunction.IsSet(device.Config().Read<PciHeaderType>()) ? 8 : 1;
  const auto locate = [device](u8 function) { return PciLocation{device.Bus, device.Device, function}; };
  return Indexes(count) | std::views::transform(locate) | std::views::filter(&PciLocation::IsPresent);
}

// The device at the end of a link learns its bus number from the first write that reaches it.
inline void AnnounceBusNumber(u8 bus) { PciConfig(bus, 0, 0).Write<PciVendorId>(0); }

// Opens a root port for the one bus below it. Bus 0 closes it again.
inline void SetOnlyBus(MmioBlock port, u8 bus) {
  port.Update<PciBusNumbers>(PciBusNumbers::Secondary(bus) | PciBusNumbers::Subordinate(bus));
}

}  // namespace vey
