// What the byte lanes and the command, control and clock groups start training from.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

inline constexpr u8 DefaultReceiverBias = 3;
inline constexpr u8 FullTxEqualization = 63;

// Also fills the outputs' rank and channel masks.
void EnableRanks(MemInitContext& context);

// Each of these sets the copies in the context along with the registers.
void SetDefaultLaneTimings(MemInitContext& context);
void SetDefaultLaneControls(MemInitContext& context);
void SetDefaultGroups(MemInitContext& context, u8 channel);

// A few lanes need settings of their own; which they are depends on the order of the lanes on the board.
void ConfigureSpecialLanes(MemInitContext& context);

u32 DefaultLaneControl(const MemInitContext& context);

}  // namespace vey::mem
