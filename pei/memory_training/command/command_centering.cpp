/*
 * Finds how far a command or control PI can move before commands fail, and puts it in the middle
 * of that range. Two bisections run outwards from a start value, first down and then up, and one
 * test run serves both channels. Each probe moves the hardware and tests at the Vref corners, and
 * the DRAMs are initialized again after a failure. The start itself is taken to pass, as it forms
 * the inner end of both brackets. The loop over the groups feeds each part's stored PI into this
 * search.
 */
#include "pei/memory_training/command/command_centering.h"

#include <algorithm>
#include <span>

#include "base/result.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_training/command/command_parts.h"
#include "pei/memory_training/command/vref_corners.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {
namespace {

constexpr i32 MinWindow = 18;

// The LPDDR3 command bus runs at double rate, so its windows are half as wide.
constexpr i32 LpddrMinWindow = 12;
// The search goes no further than this from the start on either side, so a double-rate window
// measures 64 PIs at most.
constexpr i32 LpddrReach = 32;

// The edge lies within these PIs.
struct Bracket {
  i32 Low;
  i32 High;

  // Rounds away from the start, so that the last two candidates can be told apart. With 5 and 6
  // left on the high side the middle is 6: a pass leaves 6, a failure leaves 5. Rounded down to 5,
  // a pass would change nothing and the loop would not end.
  i32 Middle(Side side) const { return (Low + High + (side == HighSide)) / 2; }

  void Narrow(Side side, bool middlePassed) {
    const i32 middle = Middle(side);
    if (side == LowSide) {
      middlePassed ? High = middle : Low = middle + 1;
    } else {
      middlePassed ? Low = middle : High = middle - 1;
    }
  }
};

struct ProbedGroup {
  PhaseGroup Group;
  u8 ChannelMask;
  u8 RankMask;
  u8 HalfMask;
};

void MoveToProbe(MemInitContext& context, const ProbedGroup& probed, u8 channel, i32 pi) {
  const u8 ranks = probed.RankMask & context.Channel(channel).ValidRankMask;
  for (u8 half : BitsOf(probed.HalfMask)) {
    ShiftCmdClockPhase(context, channel, probed.Group, pi, {.RankMask = ranks, .HalfMask = MaskOf(half)});
  }
}

// Returns the outermost passing PI on that side.
PerChannel<i32> BisectCommandEdge(MemInitContext& context, const ProbedGroup& probed, PerChannel<Bracket> brackets,
                                  Side side) {
  for (bool open = true; open;) {
    for (u8 channel : BitsOf(probed.ChannelMask)) MoveToProbe(context, probed, channel, brackets[channel].Middle(side));
    const u8 failing = RunTestAtVrefCorners(context, probed.ChannelMask);

    open = false;
    for (u8 channel : BitsOf(probed.ChannelMask)) {
      Bracket& bracket = brackets[channel];
      // A closed bracket is still probed at its edge while the other channel goes on, and that
      // result must not move it.
      if (bracket.High > bracket.Low) bracket.Narrow(side, !HasBit(failing, channel));
      open |= bracket.High > bracket.Low;
    }
    // A garbled command can leave the DRAM in any state.
    if (failing != 0) JedecInitSequence(context);
  }
  RestoreCommandVref(context);
  JedecInitSequence(context);
  return {brackets[0].Low, brackets[1].Low};
}

}  // namespace

MemInitStatus CenterCommandGroup(MemInitContext& context, PhaseGroup group, PerChannel<u8> start,
                                 const PhaseOptions& options) {
  const bool doubleRate = context.IsLpddr3() && group != PhaseGroup::Clock;
  const i32 reach = doubleRate ? LpddrReach : MaxCommandPi;
  PerChannel<Bracket> below;
  PerChannel<Bracket> above;
  for (u8 channel : Indexes(MaxChannels)) {
    below[channel] = {std::max(start[channel] - reach, 0), start[channel]};
    above[channel] = {start[channel], std::min(start[channel] + reach, MaxCommandPi)};
  }

  const u8 active = SelectTestRanksOfBothChannels(context, options.RankMask);
  const ProbedGroup probed{group, active, options.RankMask, options.HalfMask};
  const PerChannel<i32> lows = BisectCommandEdge(context, probed, below, LowSide);
  const PerChannel<i32> highs = BisectCommandEdge(context, probed, above, HighSide);

  MemInitStatus status = MemStatusSuccess;
  for (u8 channel : BitsOf(active)) {
    const i32 width = highs[channel] - lows[channel];
    if (width < (doubleRate ? LpddrMinWindow : MinWindow)) status = MemStatusCommandTraining;
    // The centre rounds up: edges of 40 and 81 give 61.
    const i32 centre = width == MaxCommandPi ? start[channel] : (lows[channel] + highs[channel] + 1) / 2;
    PhaseOptions placed = options;
    // The caller's mask covers both channels, so it is cut down to the ranks this channel has.
    placed.RankMask &= context.Channel(channel).ValidRankMask;
    ShiftCmdClockPhase(context, channel, group, centre, placed);
  }
  return status;
}

MemInitStatus CenterCommandGroups(MemInitContext& context, Store store, std::optional<OwnTest> test) {
  const u8 ranks = context.Outputs.ValidRankMask;
  SelectTestRanksOfBothChannels(context, ranks);
  if (test) {
    const u8 channels = test->ChannelMask & context.Outputs.ValidChannelMask;
    SetupReadWriteTest(context, channels, test->LoopExponent, ErrorStop::OnFirstError);
  }

  for (const CommandPart part : CommandParts(context)) {
    const PerChannel<u8> start = {part.StoredPi(context.Channel(0)), part.StoredPi(context.Channel(1))};
    const PhaseOptions options{.RankMask = ranks, .HalfMask = part.HalfMask, .Store = store};
    RETURN_IF_ERROR(ApplyFailurePolicy(context, CenterCommandGroup(context, part.Group, start, options)));
  }

  // A caller's own test has to outlive this call: LateCommandTraining goes on to centre the
  // control signals with it, and clears it afterwards.
  if (test) ClearCommandTrainingControl(context);
  return JedecInitSequence(context);
}

}  // namespace vey::mem
