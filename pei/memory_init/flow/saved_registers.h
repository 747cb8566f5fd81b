// The controller registers that hold the results of training.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The first of two passes keeps only its trained registers; the common ones are those of the second.
void SaveMcRegisters(MemInitContext& context);

// Ends with a compensation cycle, and returns its status.
MemInitStatus RestoreMcRegistersStep(MemInitContext& context);

}  // namespace vey::mem
