#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Finds a working command timing before any data path is trained: on DDR3 the clock phase at which each rank's
// multi-purpose register reads back, on LPDDR3 through CA training. MemStatusEmptyWindow for a DDR3 rank without one.
MemInitStatus EarlyClockTraining(MemInitContext& context);

}  // namespace vey::mem
