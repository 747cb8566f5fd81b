// The delays of all byte lanes of one rank. Each function writes the lanes' registers and then latches them.
#pragma once

#include "pei/memory_init/controller/lane_timing.h"

namespace vey::mem {

// From the copies, except for the field named.
void WriteRankReadTiming(MemInitContext& context, u8 channel, u8 rank, ReadField field = ReadField::None,
                         i16 value = 0);
void WriteRankWriteTiming(MemInitContext& context, u8 channel, u8 rank);

// These change the copies too.
void ShiftRankReceiveEnable(MemInitContext& context, u8 channel, u8 rank, i32 ticks);
void ShiftRankWriteDelays(MemInitContext& context, u8 channel, u8 rank, i32 ticks);

}  // namespace vey::mem
