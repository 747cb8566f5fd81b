// How far a channel's clock can move against its command bus. The caller has set the test up.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Offsets from the trained clock, both ends included. The default is that of a channel that is not swept.
struct ClockSweepRange {
  i8 Low = 127;
  u8 High = 0;
};

struct ClockSweep {
  u8 ChannelMask;
  u8 RankMask;
  PerChannel<ClockSweepRange> Ranges;
  u8 Step;
  bool AtVrefCorners = false;  // a point must pass with the command Vref moved down and up, too

  // The ranges hold clock phases instead of offsets, and each clock is left, and stored, at its window's centre.
  bool Relative = false;
};

// Finds the widest passing window, and records its edges as the command timing margin. Unless the sweep is relative,
// the clocks stay at the last point. With Flags2.StopOnTrainingFailure, MemStatusCommandTraining for a window that is
// under three steps wide or that has no edge inside the range.
MemInitStatus CommandPiMarginSweep(MemInitContext& context, ClockSweep sweep);

// The LPDDR3 form: walks out from the trained clock until the test fails, and leaves the clocks there.
void MeasureCommandMargins(MemInitContext& context, u8 channelMask, u8 rankMask);

}  // namespace vey::mem
