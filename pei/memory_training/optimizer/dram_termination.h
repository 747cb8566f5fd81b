#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Chooses the on-die terminations of each DIMM slot: the weakest that gives enough margin, since termination costs
// power. Returns the status of the centring that follows; MemStatusFailure when there is no rank.
MemInitStatus DramTerminationStep(MemInitContext& context);

}  // namespace vey::mem
