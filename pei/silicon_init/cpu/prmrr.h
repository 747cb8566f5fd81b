#pragma once

#include "base/types.h"

namespace vey {

// Programs and locks the uncore's protected memory range; a size of 0 locks it empty. One that is locked already, or
// that the processor lacks, is left alone. A host call of memory init: the result is always 0.
u32 SetUncorePrmrr(u32 base, u32 size);

}  // namespace vey
