// Measures against the disturbance that frequent activation of one row causes in its neighbours.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// DDR3 and LPDDR3, when the policy asks for it.
MemInitStatus ActivateCountMitigationStep(MemInitContext& context);

// DDR4: early modules of one maker need other settings when they share a channel.
MemInitStatus DimmQuirkStep(MemInitContext& context);

}  // namespace vey::mem
