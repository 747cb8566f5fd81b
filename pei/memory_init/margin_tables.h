// Arithmetic on measured margins that several training steps share.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

constexpr u8 MarginCodeToResultBlock(MarginCode code) {
  switch (code) {
    case MarginReadTiming: return 1;
    case MarginWriteVref:
    case MarginWriteDiagonal:
    case MarginWriteDiagonal3: return 2;
    case MarginWriteTiming: return 3;
    case MarginRcvEnOffset:
    case MarginReceiveEnable: return 4;
    case MarginWriteDqDqs: return 5;
    case MarginCommandTiming: return 6;
    case MarginCommandVref: return 7;
    default: return 0;
  }
}

// Leaves in byte 0 of `destinationRank` the smallest margins of each channel, its own old ones included; those of a
// diagonal are scaled to seven tenths. MemStatusBadParameter for a code that is not a data timing, Vref or diagonal.
MemInitStatus CombineRankMarginsScaled(const MemInitContext& context, MarginResultTable& table, MarginCode code,
                                       u8 rankMask, u8 destinationRank);

// DDR4: turns margins measured around the Vref of a rank into margins around the Vref of each of its devices.
void AdjustMarginsForDramVref(const MemInitContext& context, MarginResultTable& table, MarginCode code, u8 rankMask);

// The DIMM that the ranks are not on, when the channel has it; else their own.
u8 PickOtherRankPair(const MemInitContext& context, u8 channel, u8 rankMask);

// In steps. With `relaxWhenOverclocked`, any open eye will do under a profile other than the standard one.
u8 GetMinEyeWidth(const MemInitContext& context, bool relaxWhenOverclocked);

}  // namespace vey::mem
