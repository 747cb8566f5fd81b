#include "pei/silicon_init/system_agent/pci_scan.h"

#include "pei/include/host_bridge.h"
#include "pei/silicon_init/pch/root_ports.h"
#include "pei/silicon_init/peg/link_ops.h"

namespace vey {
namespace {

struct BridgeControl : Register<0x3E, u16> {
  static constexpr Bit<2> IsaEnable{};  // keeps the aliases of the VGA ports out of the bridge's I/O window
  static constexpr Bit<3> VgaEnable{};
  static constexpr Bit<4> Vga16BitDecode{};
};

struct SlotStatusLow : Register<SlotStatus::Offset, u8> {};

// Each PEG port in turn gets this bus.
constexpr u8 FirstBus = 1;
constexpr PciLocation PegEndpoint{FirstBus, 0, 0};

constexpr bool IsDisplayClass(u16 pciClass) { return pciClass == PciClass::Vga || pciClass == PciClass::OldVga; }

auto BusesUpTo(u8 last) { return std::views::iota(FirstBus, static_cast<u8>(last + 1)); }

void AddBars(PciScan& scan, PciLocation function) {
  scan.MmioBytes = AddMmioBytes(scan.MmioBytes, SizeDeviceBars(function.Config()));
}

void CheckRom(PciScan& scan, const PciScanOptions& options, PciLocation display) {
  if (options.CheckRoms) scan.LegacyOnlyRom = CheckDisplayOptionRom(*options.CheckRoms, display);
}

// Returns the highest bus number given out; 0 without any port.
u8 NumberRootPorts() {
  u8 last = 0;
  for (u8 index = 0; index < PchRootPortCount(); ++index) {
    const MmioBlock port = *GetRootPortConfigBase(index);
    if (!IsPciFunctionPresent(port) || last >= HighestBus) continue;
    const u8 secondary = last + 1;
    port.Write<PciBusNumbers>(PciBusNumbers::Secondary(secondary) | PciBusNumbers::Subordinate(secondary));
    port.Write<PciSubordinateBus>(AllBuses);
    AnnounceBusNumber(secondary);
    last = AssignBridgeBuses(secondary);
    port.Write<PciSubordinateBus>(last);
  }
  return last;
}

// Returns whether there is a display below the switch.
bool ScanBehindPegBridge(PciScan& scan, const PciScanOptions& options, MmioBlock port) {
  port.Write<PciSecondaryBus>(FirstBus);
  port.Write<PciSubordinateBus>(AllBuses);
  AnnounceBusNumber(FirstBus);
  const u8 last = AssignBridgeBuses(FirstBus);

  bool found = false;
  for (const u8 bus : BusesUpTo(last)) {
    for (const PciLocation device : PresentDevices(bus)) {
      AddBars(scan, device);
      if (!IsDisplayClass(device.Config().Read<PciClass>())) continue;
      found = true;
      CheckRom(scan, options, device);
    }
  }
  ReleaseBridgeBuses(last);
  port.Write<PciBusNumbers>(0);
  return found;
}

void RouteVga(PciScan& scan, MmioBlock port) {
  port.Update<BridgeControl>(BridgeControl::VgaEnable(true) | BridgeControl::Vga16BitDecode(true));
  scan.Display = DisplayKind::BehindPeg;
}

// Returns whether VGA was routed to the port. A display behind a switch takes it even from the IGD or the PCH.
bool ScanPegEndpoint(PciScan& scan, const PciScanOptions& options, MmioBlock port, bool igdHasVga) {
  for (const PciLocation function : PresentFunctions(PegEndpoint)) AddBars(scan, function);

  const u16 pciClass = PegEndpoint.Config().Read<PciClass>();
  if (IsDisplayClass(pciClass) && !igdHasVga && scan.Display == DisplayKind::None) {
    RouteVga(scan, port);
    CheckRom(scan, options, PegEndpoint);
    return true;
  }
  if (pciClass == PciClass::PciBridge && ScanBehindPegBridge(scan, options, port) &&
      scan.Display != DisplayKind::BehindPeg) {
    RouteVga(scan, port);
    return true;
  }
  return false;
}

}  // namespace

PciScan EstimatePciMmio(const PciScanOptions& options) {
  PciScan scan;
  const u8 last = NumberRootPorts();
  for (const u8 bus : BusesUpTo(last)) {
    for (const PciLocation device : PresentDevices(bus)) {
      for (const PciLocation function : PresentFunctions(device)) {
        AddBars(scan, function);
        if (function.Config().Read<PciClass>() != PciClass::Vga || scan.Display != DisplayKind::None) continue;
        scan.Display = DisplayKind::BehindPch;
        CheckRom(scan, options, function);
      }
    }
  }
  ReleaseBridgeBuses(last);
  for (u8 index = 0; index < PchRootPortCount(); ++index) GetRootPortConfigBase(index)->Write<PciBusNumbers>(0);
  return scan;
}

PciScan PegSelectDisplayPort(const PciScanOptions& options, DisplayKind found) {
  PciScan scan{.Display = found};
  const bool igdHasVga = IsPciFunctionPresent(IgdPci) && options.IgdIsPrimary;
  const u16 enabled = HostBridgePci.Read<DeviceEnable<u16>>();
  std::optional<u8> selected;

  for (const u8 function : Indexes(PegPortCount)) {
    if (DeviceEnable<>::PegPort(function).Get(enabled) == 0) continue;
    if (!SlotStatus::Occupied.IsSet(PegCapability(function).Read<SlotStatusLow>())) continue;
    const MmioBlock port = PegPortPci(function);
    SetOnlyBus(port, FirstBus);
    AnnounceBusNumber(FirstBus);
    if (PegEndpoint.IsPresent() && ScanPegEndpoint(scan, options, port, igdHasVga)) selected = function;
    SetOnlyBus(port, 0);
  }

  for (const u8 function : Indexes(PegPortCount)) {
    if (selected && function != selected) PegPortPci(function).Update<BridgeControl>(BridgeControl::IsaEnable(true));
  }
  return scan;
}

}  // namespace vey
