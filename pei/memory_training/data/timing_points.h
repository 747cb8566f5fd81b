// A Vref window is measured at the trained timing and at a point on either side of it, so that the level chosen suits
// the whole eye. All points weigh the same.
#pragma once

#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {

inline constexpr std::array<i8, 3> CenterThenSides = {0, -8, 8};

// The points are meant for a timing window of 24 steps or more, and move closer together in a narrower one.
class TimingPoints {
 public:
  // Takes the windows from the row of rank 0.
  TimingPoints(MemInitContext& context, u8 channelMask, MarginCode timing)
      : context_(context), channelMask_(channelMask), timing_(timing) {
    for (const Lane lane : PopulatedLanes(context, channelMask)) {
      const u32 half = WindowWidth(MarginOf(context, timing, 0, lane)) / (2 * TenthsPerStep);
      scales_[lane] = half == 0 || half > FullScale ? FullScale : half;
    }
  }

  // For windows that were measured over whole channels.
  void UseScaleOfFirstByte() {
    for (PerByte<u8>& channel : scales_.Values) channel.fill(u8{channel[0]});
  }

  // The offsets are stored, so that they last while the Vref is swept.
  void MoveTo(i8 point, u8 rank, LatchRank latch) const {
    for (const Lane lane : PopulatedLanes(context_, channelMask_)) {
      SetParamOffset(context_, timing_, point * scales_[lane] / FullScale, lane,
                     {.Rank = rank, .Store = Store::Yes, .Latch = latch});
    }
  }

 private:
  static constexpr u8 FullScale = 12;

  MemInitContext& context_;
  const u8 channelMask_;
  const MarginCode timing_;
  PerLane<u8> scales_;
};

}  // namespace vey::mem
