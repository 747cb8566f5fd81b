// The late steps that run the test engine over the DRAM array.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// A sparse write and compare of each DIMM's first rank. What it finds never stops the boot.
MemInitStatus MemoryTestStep(MemInitContext& context);

// Writes every address once, when ECC needs valid check bits or the platform wants no old contents to be seen.
MemInitStatus MemoryClearStep(MemInitContext& context);

}  // namespace vey::mem
