// Leveling finds the write strobe's phase, but not its clock. Whole clocks are shared between a field of the controller
// for each rank, and the delays of the lanes.
#pragma once

#include "pei/memory_init/controller/channel_registers.h"

namespace vey::mem {

// Tries each clock until written data reads back. MemStatusWriteLevelingWindow when none works for some byte;
// MemStatusFailure when the delays of a rank do not fit their registers.
MemInitStatus WriteLevelingClockCorrection(MemInitContext& context);

// Gives the ranks of a DIMM one write latency where their delays allow, moves the clocks so that the delays have room
// on both sides, and lengthens the turnarounds by what difference remains.
void AlignRankLatencies(MemInitContext& context);

// The ticks to keep free at both ends of a lane's delay range, for later sweeps.
inline i32 WriteDelayReserve(const MemInitContext& context) {
  if (context.Config().Profile != MemoryProfile::Standard) return 0;
  return context.Outputs.DataRate <= 2133 ? 32 : 16;
}

// The rank fields of a channel's WriteLatencyAdjust.
class WriteLatencies {
 public:
  static constexpr i32 Max = 2;

  explicit WriteLatencies(u32 word = 0) : word_(word) {}

  i32 Of(u8 rank) const { return static_cast<i32>(WriteLatencyAdjust::Rank[rank].Get(word_)); }

  void Set(MemInitContext& context, u8 channel, u8 rank, i32 clocks) {
    const bool early = WriteLatencyAdjust::OneClockEarly.IsSet(McRead<WriteLatencyAdjust>(context, channel));
    word_ = With(word_, WriteLatencyAdjust::Rank[rank](clocks) | WriteLatencyAdjust::OneClockEarly(early));
    McWrite<WriteLatencyAdjust>(context, channel, word_);
  }

 private:
  u32 word_;
};

}  // namespace vey::mem
