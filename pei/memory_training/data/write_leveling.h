#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Aligns each byte's write strobe with the clock at its DRAM, and then finds the clock in which the DRAM expects it.
// MemStatusWriteLevelingWindow when the DRAM's answers do not look like a clock, or no clock works; MemStatusFailure
// when the board has no termination for a DIMM, or a delay does not fit its register.
MemInitStatus WriteLevelingStep(MemInitContext& context);

}  // namespace vey::mem
