// Tests of the memory through the processor, once the controller is in normal mode. True means passed.
#pragma once

#include "base/types.h"

namespace vey::mem {

// Both cover the first 4 KB.
bool TestLowMemory();
bool TestLowMemoryNonDestructive();

// Overwrites a dword in every `stride` bytes of a range below 4 GB.
bool FillAndCheckPattern(u64 base, u64 length, u32 stride);

}  // namespace vey::mem
