#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Trains the receivers without any traffic: each byte's read Vref goes to where its comparators respond, and each
// comparator's offset to where it flips.
MemInitStatus SenseAmpOffsetStep(MemInitContext& context);

}  // namespace vey::mem
