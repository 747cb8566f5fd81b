// How far a margin sweep may move a trained setting before its register field ends. Both only ever lower `limit`.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// For read timing, read Vref and receive enable. A rank of MaxRanks or more stands for all ranks.
u8 GetTimingSweepLimit(const MemInitContext& context, MarginCode code, Lane lane, u8 rank, Side side, u16 limit);

// For the command Vref and the write Vref codes.
u8 GetVrefSweepLimit(const MemInitContext& context, MarginCode code, u8 channel, u8 rankMask, Side side, u8 limit);

}  // namespace vey::mem
