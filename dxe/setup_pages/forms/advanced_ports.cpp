#include "dxe/setup_pages/forms/pages.h"

namespace vey::forms {
namespace {

auto& Usb = Store<ExUsbPortConfig2>;
auto& Board = Store<ExUsbPortImplementation2>;

struct Side {
  std::string Name;
  usize Ports;
};
const std::array<Side, UsbSide::Count> Sides = {
    {{"Front", 8}, {"Rear", 10}, {"Left", 6}, {"Right", 6}, {"Top", 6}, {"Bottom", 6}}};

Item LegacyPort(usize port) {
  const std::array names = {"Serial Port A", "Serial Port B",   "Serial Port C",
                            "Serial Port D", "Parallel Port A", "Parallel Port B"};
  return Checkbox(names[port], Store<LegacyPortOptions>.Enabled[port])
      .Default(1)
      .HiddenIf(Off(Platform.LegacyPorts[port]));
}

Item ExtraUsbPort(usize side) {
  const Item dock = Checkbox("  Docking USB Ports", Usb.DockingPorts);
  switch (side) {
    case UsbSide::Rear: return Checkbox("  USB Option Port", Usb.OptionPort).HiddenIf(Off(Board.OptionPort));
    case UsbSide::Left: return dock.ShownIf(Is(Board.Dock, Board.DockOnLeft));
    case UsbSide::Right: return dock.ShownIf(Is(Board.Dock, Board.DockOnRight));
    default: return Group({});
  }
}

Item UsbGroup(usize side) {
  auto& group = Usb.Sides[side];
  auto& fitted = Board.Sides[side];
  const auto port = [&](usize index) {
    // The group's own switch serves a lone port.
    const Condition absent =
        index == 0 ? On(fitted.Present) && Is(fitted.PortCount, 1) : Below(fitted.PortCount, index + 1);
    return Checkbox("  " + Sides[side].Name + " USB Port " + std::to_string(index + 1), group.Ports[index])
        .HiddenIf(absent);
  };
  const Items items = {
      Checkbox(Sides[side].Name + " USB Ports", group.Enabled),
      Group({Repeat(Sides[side].Ports, port), ExtraUsbPort(side)}).GreyedIf(Off(group.Enabled)),
  };
  return Group(items).HiddenIf(Off(fitted.Present));
}

Item LegacyCharging() {
  const Items threshold = {
      Line("Disable Charging Port"),
      Number("in sleep/off if battery below (%):", Usb.ChargingThreshold, {10, 100, 10}).Default(10),
  };
  const Items items = {
      Checkbox("USB Legacy Port Charging", Usb.LegacyCharging),
      Group(threshold).HiddenIf(Is(Board.LegacyCharging, Board.ChargingWithoutThreshold) || Off(Usb.LegacyCharging)),
  };
  return Group(items).HiddenIf(Off(Board.LegacyCharging));
}

Item TypeCCharging(usize side) {
  const std::string prompt = "USB Type-C Downstream Charging";
  const Items items = {
      Checkbox(Sides[side].Name + " " + prompt, Usb.TypeCCharging[side]).ShownIf(Off(Board.UnnamedTypeCSide)),
      Checkbox(prompt, Usb.TypeCCharging[side]).ShownIf(On(Board.UnnamedTypeCSide)),
  };
  return Group(items).HiddenIf(Off(Board.TypeCCharging[side]));
}

Item Drives(const std::string& name, auto DriveSlots::* kind) {
  auto& enabled = Store<DriveEnable>.*kind;
  auto& fitted = Store<SlotTypeImplemented>.*kind;
  return Repeat(enabled.size(), [&](usize slot) {
    return Checkbox(name + std::to_string(slot + 1), enabled[slot]).HiddenIf(Off(fitted[slot]));
  });
}

}  // namespace

Form PortsForm() {
  auto& card = Store<SmartCard>;
  const Items items = {
      Repeat(Platform.LegacyPorts.size(), LegacyPort),
      Checkbox("Media Card Reader", Store<FlashMediaReader>.Enabled).HiddenIf(Off(Store<FlashMediaReader>.Present)),
      Repeat(UsbSide::Count, UsbGroup),
      LegacyCharging(),
      Repeat(UsbSide::Count, TypeCCharging),
      Checkbox("Smart Card", card.Enabled).HiddenIf(Off(card.Present)),
      Checkbox("Smart Card Power Savings", card.PowerSavings).Callback(34307).HiddenIf(Off(card.Present)),
      Drives("M.2 SSD ", &DriveSlots::M2),
      Drives("SATA", &DriveSlots::Sata),
      OneOf(
          "Restrict USB Devices", Store<UsbControlOptions>.Value,
          Choices({"Allow all USB Devices", "Allow only keyboard and mouse", "Allow all but storage devices and hubs"}))
          .Default(0)
          .HiddenIf(On(Platform.NoUsbStorage)),
  };
  return {AdvancedForm::Ports, "Port Options", items};
}

}  // namespace vey::forms
