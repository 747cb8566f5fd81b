// A first look at what hangs on the root ports: how much memory space it needs, and whether there is a display.
// No bus number or window outlasts it.
#pragma once

#include <optional>

#include "pei/silicon_init/system_agent/option_rom.h"
#include "pei/silicon_init/system_agent/pci_resources.h"

namespace vey {

struct PciScanOptions {
  std::optional<RomWindow> CheckRoms;
  bool IgdIsPrimary;
};

struct PciScan {
  u32 MmioBytes = 0;
  DisplayKind Display = DisplayKind::None;
  bool LegacyOnlyRom = false;  // of the last display that was checked
};

// Behind the PCH's root ports.
PciScan EstimatePciMmio(const PciScanOptions& options);

// Behind the PEG ports; legacy VGA is routed to the one whose display is chosen. `found` is the display so far.
PciScan PegSelectDisplayPort(const PciScanOptions& options, DisplayKind found);

}  // namespace vey
