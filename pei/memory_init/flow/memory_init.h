// The way into memory init.
#pragma once

#include "uefi/status.h"

namespace vey::mem {

inline constexpr u32 StatusCodeNoMemory = 0x00051009;

// Makes memory init run once, as soon as the boot mode is known and, if the policy says so, TXT has had its turn.
Status ArmMemoryInit();

// From the policy to installed memory.
//   InvalidParameter  the policy or one of its blocks is missing
//   NotFound          an S3 resume without saved data that fit
//   DeviceError       a step or the memory test failed
//   OutOfResources    the PEI memory or the SMRAM HOB does not fit
Status MemoryInitMain();

}  // namespace vey::mem
