// An LPDDR3 board may wire the bits of a byte in any order. Mode-register reads need to know that order.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Fills each channel's DqMap, by driving one CA bit at a time in CA training mode. MemStatusFailure when a lane
// answers with several bits, or never with one of them.
MemInitStatus LearnDqMap(MemInitContext& context);

// Tells the controller where the first three bits of each device arrive.
void ProgramDramDqLaneMap(MemInitContext& context);

}  // namespace vey::mem
