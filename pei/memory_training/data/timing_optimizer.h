// Tightens a timing field of the controller for as long as the margins hold.
#pragma once

#include <span>

#include "pei/memory_init/context.h"

namespace vey::mem {

// Moves the clocks of these ranks from their trained phase, and initializes the DRAM again.
MemInitStatus ApplyClockPhase(MemInitContext& context, u8 channelMask, u8 rankMask, i8 shift);

}  // namespace vey::mem
