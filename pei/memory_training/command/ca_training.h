#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// LPDDR3: centres chip selects, clocks and command/address bus, and learns the DQ wiring, with no data path yet.
// MemStatusFailure when no timing works or the wiring stays unclear; MemStatusTimeout when the controller hangs.
MemInitStatus RunCaTraining(MemInitContext& context);

}  // namespace vey::mem
