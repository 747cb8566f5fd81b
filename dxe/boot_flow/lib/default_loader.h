// The loader that a medium offers when a boot option names only the device.
#pragma once

#include "uefi/device_path.h"

namespace vey {

inline constexpr char16_t DefaultLoaderName[] = u"\\EFI\\BOOT\\BOOTX64.EFI";

// The first file system at or below the device whose default loader this processor can run.
Result<Handle> FindBootableChild(DevicePath device);

}  // namespace vey
