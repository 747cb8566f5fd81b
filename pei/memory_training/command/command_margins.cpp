/*
 * Moves the clocks while the command bus stands still, and turns the points that pass into timing
 * margins. The grid sweep steps through a range per channel, collects the passes as runs and
 * judges the widest one. The edge walk goes out from offset 0 and holds a channel at its first
 * failure. Both initialize the DRAMs between moving a clock and testing it, and both record their
 * edges the same way for each rank.
 */
#include "pei/memory_training/command/command_margins.h"

#include <algorithm>

#include "base/result.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_training/command/passing_runs.h"
#include "pei/memory_training/command/vref_corners.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

constexpr u8 LpddrSweepStep = 2;
constexpr i32 MinWindowSteps = 3;
constexpr i32 LpddrMarginLimit = 32;

void RecordCommandMargin(MemInitContext& context, u8 channel, u8 rankMask, Run window) {
  // The sign is dropped, so an edge at -20 is recorded like one at 20.
  const auto tenths = [](i32 edge) -> u32 { return TenthsPerStep * std::max(edge, -edge); };
  for (u8 rank : BitsOf(rankMask & AllRanksMask)) {
    MarginOf(context, MarginCommandTiming, rank, {channel, 0}) = {tenths(window.Start), tenths(window.End)};
  }
}

u8 SweptRanks(const MemInitContext& context, const ClockSweep& sweep, u8 channel) {
  return sweep.RankMask & context.Channel(channel).ValidRankMask;
}

void MoveClock(MemInitContext& context, const ClockSweep& sweep, u8 channel, i32 point, Store store) {
  const u8 ranks = SweptRanks(context, sweep, channel);
  // A clock shift counts from the stored phase, so a range given in phases needs that phase taken
  // off: with 20 stored, point 50 becomes a shift of 30. All ranks move by the same shift,
  // measured from the lowest one.
  const i32 base = sweep.Relative && ranks != 0 ? context.Channel(channel).ClockPi[LowestBit(ranks)] : 0;
  ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, point - base, {.RankMask = ranks, .Store = store});
}

// Returns the channels that pass; one whose range does not hold the point fails.
u8 TestClockPoint(MemInitContext& context, const ClockSweep& sweep, i32 point) {
  u8 active = 0;
  for (u8 channel : BitsOf(sweep.ChannelMask)) {
    // The default range of 127 to 0 holds no point at all, so a channel left at it is neither
    // moved nor tested.
    if (point < sweep.Ranges[channel].Low || point > sweep.Ranges[channel].High) continue;
    active |= BitAt(channel);
    MoveClock(context, sweep, channel, point, Store::No);
  }
  JedecInitSequence(context);
  const u8 failing = sweep.AtVrefCorners ? RunTestAtVrefCorners(context, active) : RunSelectedTest(context, active);
  return active & ~failing;
}

PerChannel<PassingRuns> FindClockRuns(MemInitContext& context, const ClockSweep& sweep) {
  // The default range does not widen the span either, as 127 cannot lower the minimum and 0 cannot
  // raise the maximum.
  const i32 first = std::min(sweep.Ranges[0].Low, sweep.Ranges[1].Low);
  const i32 last = std::max(sweep.Ranges[0].High, sweep.Ranges[1].High);
  PerChannel<PassingRuns> runs;
  for (i32 point = first; point <= last; point += sweep.Step) {
    const u8 passing = TestClockPoint(context, sweep, point);
    for (u8 channel : BitsOf(sweep.ChannelMask)) {
      if (point == first) {
        // A channel whose range starts later enters with a failure here, because it was not active
        // at this point.
        runs[channel] = PassingRuns(sweep.Ranges[channel].Low, sweep.Step, HasBit(passing, channel));
      } else if (HasBit(passing, channel)) {
        runs[channel].AddPass(point);
        if (point + sweep.Step >= MaxCommandPi) runs[channel].WrapAround();
      }
    }
  }
  return runs;
}

// The last offset that passes, on the way from 0 to the limit.
PerChannel<i32> SweepCommandClockEdge(MemInitContext& context, u8 channelMask, u8 rankMask, i32 limit, i32 step) {
  PerChannel<i32> edges{};
  u8 done = 0;
  // The end test is an inequality so that it serves both directions. The step must therefore hit
  // the limit exactly, as 1 and -1 do.
  for (i32 offset = 0; offset != limit + step && done != BothChannelsMask; offset += step) {
    for (u8 channel : BitsOf(channelMask & ~done)) {
      ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, offset, {.RankMask = rankMask});
    }
    JedecInitSequence(context);
    done |= RunSelectedTest(context, channelMask);
    // A channel that fails at offset 0 keeps its initial edge of 0.
    for (u8 channel : BitsOf(channelMask & ~done)) edges[channel] = offset;
  }
  return edges;
}

}  // namespace

MemInitStatus CommandPiMarginSweep(MemInitContext& context, ClockSweep sweep) {
  if (context.IsLpddr3()) sweep.Step = LpddrSweepStep;
  const PerChannel<PassingRuns> runs = FindClockRuns(context, sweep);

  MemInitStatus status = MemStatusSuccess;
  for (u8 channel : BitsOf(sweep.ChannelMask)) {
    const Run window = runs[channel].Best();
    const ClockSweepRange range = sweep.Ranges[channel];
    // With a step of 6, a window needs at least 18 PIs. One as wide as the range shows no edge, so
    // its centre would mean nothing.
    if (window.Width() < MinWindowSteps * sweep.Step || window.Width() >= range.High - range.Low) {
      status = ApplyFailurePolicy(context, MemStatusCommandTraining);
    }
    // After an error no further clock is stored, but the margins of the remaining channels are
    // still recorded.
    if (sweep.Relative && !IsError(status)) MoveClock(context, sweep, channel, window.Centre(), Store::Yes);
    RecordCommandMargin(context, channel, SweptRanks(context, sweep, channel), window.Width() != 0 ? window : Run{});
  }
  RETURN_IF_ERROR(status);

  if (sweep.AtVrefCorners) RestoreCommandVref(context);
  return JedecInitSequence(context);
}

void MeasureCommandMargins(MemInitContext& context, u8 channelMask, u8 rankMask) {
  const PerChannel<i32> high = SweepCommandClockEdge(context, channelMask, rankMask, LpddrMarginLimit, 1);
  // This walk begins at offset 0 again, which brings the clocks back from where the first one left
  // them before the DRAMs are initialized.
  const PerChannel<i32> low = SweepCommandClockEdge(context, channelMask, rankMask, -LpddrMarginLimit, -1);
  for (u8 channel : BitsOf(channelMask)) RecordCommandMargin(context, channel, rankMask, {low[channel], high[channel]});
}

}  // namespace vey::mem
