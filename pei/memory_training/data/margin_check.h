#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// MemStatusRestartPass when a data margin is too small; the optimizers' targets for that direction are then raised.
MemInitStatus MarginCheckStep(MemInitContext& context);

}  // namespace vey::mem
