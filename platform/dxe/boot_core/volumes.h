// The disk that stands in for the flash chip.
#pragma once

#include "uefi/system_table.h"

namespace vey::platform {

// The file system of the first virtio disk, or null.
Handle FindPlatformDisk();

// Hands a firmware volume on it to the DXE core, which starts those of its drivers that are ready.
Status DispatchVolume(Handle disk, const char16_t* file);

}  // namespace vey::platform
