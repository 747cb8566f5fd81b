#pragma once

#include "uefi/status.h"

namespace vey {

// Drives a pad's output to 0 or 1. The pad id is series << 24 | group << 16 | number.
// InvalidParameter for a pad that this PCH does not have; Unsupported for one that the host does not own.
Status GpioSetOutputValue(u32 pad, u32 value);

}  // namespace vey
