// From the training configuration to the one that the operating system runs on.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

MemInitStatus DimmPowerLimitStep(MemInitContext& context);

// These fail with MemStatusFailure or MemStatusTimeout when the controller does not answer.
MemInitStatus McFinalizeStep(MemInitContext& context);
MemInitStatus PowerStateRestoreStep(MemInitContext& context);
MemInitStatus DualPassTransitionStep(MemInitContext& context);
MemInitStatus NormalModeStep(MemInitContext& context);

}  // namespace vey::mem
