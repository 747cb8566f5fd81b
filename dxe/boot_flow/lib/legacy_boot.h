// Boot options for the devices of a legacy BIOS. Without one, nothing happens here.
#pragma once

#include "dxe/boot_flow/lib/boot.h"

namespace vey {

// One option for each bootable entry of the BBS table.
Status RefreshLegacyBootOptions();

// Ranks the BBS table, this option's device first, and has the legacy BIOS boot.
Status LegacyBootOption(BootLoadOption& option);

inline void SetLegacyHooks() { BootState<LegacyHooks>() = {RefreshLegacyBootOptions, LegacyBootOption}; }

}  // namespace vey
