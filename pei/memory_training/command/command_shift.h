// Sliding the clock, control and command signals of a channel together. The data delays follow the clock.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Moves the trained values of all ranks.
void ShiftChannelCommandPis(MemInitContext& context, u8 channel, i32 offset);

// The part of that which all ranks share: the command groups, and the clocks of LPDDR3.
void ShiftSharedCommandPis(MemInitContext& context, u8 channel, i32 offset);

// Moves only the hardware, so that offsets of zero undo it; then initializes the DRAMs again.
void ShiftChannelCommandGroups(MemInitContext& context, u8 rankMask, PerChannel<u8> offsets);

}  // namespace vey::mem
