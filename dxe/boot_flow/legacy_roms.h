// Handing option ROMs to the legacy BIOS. The boot-device-selection core calls both.
#pragma once

#include "uefi/common.h"

namespace vey {

inline constexpr Guid BuiltInLegacyRomFileGuid = "C865FBE5-112C-AF43-9FAE-905C50EAB38D"_guid;

// The ROMs that are stored in a firmware volume, each on the PCI device whose ids it carries. One call without
// `installBuiltIn` switches them off for the rest of the boot.
Status LoadUsbNicLegacyRoms(bool installBuiltIn);

// The ROMs that add-in cards carry themselves.
Status LegacyRomDispatchPolicy(bool storageRoms, bool otherRoms);

}  // namespace vey
