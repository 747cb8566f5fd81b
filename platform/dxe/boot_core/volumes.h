#pragma once

#include "uefi/status.h"

namespace vey::platform {

// Hands a firmware volume on our own disk to the DXE core, which starts those of its drivers that are ready.
Status DispatchVolume(const char16_t* file);

}  // namespace vey::platform
