#pragma once

#include "base/register.h"
#include "uefi/status.h"

namespace vey {

// Takes off the fabric every function that fuses or lane straps have made unusable. Without PWRM no fuse counts as set.
void PchFunctionDisableInit(const Result<MmioBlock>& pwrm);

}  // namespace vey
