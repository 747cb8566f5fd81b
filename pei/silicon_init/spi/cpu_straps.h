// The word of soft straps that the processor takes at each reset: from the flash descriptor, or from an override.
#pragma once

#include "uefi/status.h"

namespace vey {

// An override also locks. The lock lasts until the next reset.
enum class CpuStrapAction : u32 { Read, Override, Lock };

// Only a read has a result of its own, and only a read can fail: Unsupported when the flash cannot be read.
Result<u16> CpuStrapAccess(CpuStrapAction action, u16 straps = 0);

}  // namespace vey
