// The steps that trade the set-up's safe gaps and latencies for measured ones.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Shortens each rank's round trip. MemStatusRoundTrip when a rank has no read margin to start from.
MemInitStatus OptimizeRoundTrip(MemInitContext& context);

// Shortens the gaps between reads and writes, and the time for which the receivers are awake. MemStatusTurnaround when
// a byte has no margin to start from.
MemInitStatus TurnaroundStep(MemInitContext& context);

}  // namespace vey::mem
