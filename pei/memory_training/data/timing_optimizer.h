// Tightens a timing field of the controller for as long as the margins hold.
#pragma once

#include <span>

#include "pei/memory_init/controller/timing_fields.h"

namespace vey::mem {

struct TimingSweep {
  static constexpr usize MaxMargins = 6;
  static constexpr usize MaxSkews = 2;

  TimingField Field;
  std::span<const MarginCode> Margins;  // those that must hold
  i8 Low;
  i8 High;
  u8 LoopExponent;
  std::span<const i8> Skews;  // of the clocks; each value is tested with all of them
  u8 ResultRank = 0;
  u8 RankMask = AllRanksMask;
  u8 Guard = 0;  // steps to stay back from the last good value
};

// Measures the margins at the safe end of the range, and stores the value farthest from it that keeps nine tenths of
// them. MemStatusFailure when there is nothing to test, or a byte has next to no margin even at the safe end.
MemInitStatus OptimizeTiming(MemInitContext& context, const TimingSweep& sweep);

// Sets a rank's round trip as near to `value` as its IO latency can follow, so that the receive gate stays in place.
void SetRoundTripWithinReach(MemInitContext& context, u8 channel, u8 rank, i32 value);

// Moves the clocks of these ranks from their trained phase, and initializes the DRAM again.
MemInitStatus ApplyClockPhase(MemInitContext& context, u8 channelMask, u8 rankMask, i8 shift);

}  // namespace vey::mem
