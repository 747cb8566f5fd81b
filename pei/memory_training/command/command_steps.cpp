/*
 * Sets the command rate, centres the command bus, and slides the trained PIs down towards zero.
 * The centring sets up one read and write test that its stages share. DDR3 and DDR4 first look for
 * a clock phase, then centre the command groups and last the control signals; LPDDR3 goes straight
 * to the command groups and then takes control rank by rank. Each stage starts from PIs that an
 * earlier one stored, so their order matters.
 */
#include "pei/memory_training/command/command_steps.h"

#include <algorithm>

#include "base/result.h"
#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_training/command/command_centering.h"
#include "pei/memory_training/command/command_margins.h"
#include "pei/memory_training/command/command_parts.h"
#include "pei/memory_training/command/command_shift.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

struct Test4958 : ChannelRegister<0x4958, u8, 4> {};

// --- The command rate

constexpr u8 LimitedOneN = 3;  // of SchedulerConfig::CommandRate

void ApplyCommandRate(MemInitContext& context, u8 channel) {
  const u8 rate = context.Timings(channel).NMode;
  const u8 limit = context.Config().CommandRateOption;
  McUpdate<SchedulerConfig>(context, channel,
                            rate == 1 && limit != 0
                                ? SchedulerConfig::CommandRate(LimitedOneN) | SchedulerConfig::CommandRateLimit(limit)
                                : SchedulerConfig::CommandRate(rate - 1));

  const u8 txp = GetTxpCycles(context.Outputs.DdrType, context.Outputs.DataRate, rate);
  McUpdate<PowerDownTiming>(context, channel, PowerDownTiming::Txp(std::clamp<u8>(txp, 5, 15)));

  // Each clock that the command no longer takes brings the read data two transfers sooner.
  for (u8 rank : RanksOf(context, channel)) context.Channel(channel).RoundTrip[rank] -= rate == 2 ? 2 : 4;
  ProgramRoundTrip(context, channel);
}

// --- The clocks of DDR3 and DDR4

constexpr u8 LateLoopExponent = 14;
constexpr i32 MiddlePi = 64;
constexpr i32 TwoNCommandPi = 85;
constexpr u8 TrialPis[] = {32, 48, 64, 80, 96};
constexpr u8 CoarseClockStep = 6;
constexpr u8 FineClockStep = 4;

// Brings each clock as near to phase 0 as its data delays can follow, so that a whole turn lies ahead of it.
void RewindClocks(MemInitContext& context, u8 channel) {
  for (u8 rank : RanksOf(context, channel)) {
    // The data delays move with the clock, so the smallest one bounds the shift. A clock at 70
    // with a smallest delay of 50 goes back by 50 to 20; with a smallest delay of 90 it goes all
    // the way to 0.
    const i32 room = GetByteDelayRange(context, channel, MaskOf(rank)).Min;
    const i32 shift = std::min<i32>(room, context.Channel(channel).ClockPi[rank]);
    ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, -shift, {.RankMask = MaskOf(rank), .Store = Store::Yes});
  }
}

void SetStartingPhases(MemInitContext& context) {
  // The lowest populated channel decides the rate for both.
  const bool twoN = context.Timings(LowestBit(PopulatedChannelMask(context))).NMode == 2;
  const i32 commandPi = twoN ? TwoNCommandPi : MiddlePi;
  for (u8 channel : PopulatedChannels(context)) {
    RewindClocks(context, channel);
    const PhaseOptions allRanks{.RankMask = context.Channel(channel).ValidRankMask, .Store = Store::Yes};
    ShiftCmdClockPhase(context, channel, PhaseGroup::Command2, commandPi, allRanks);
    ShiftCmdClockPhase(context, channel, PhaseGroup::Command1, commandPi, allRanks);
    ShiftCmdClockPhase(context, channel, PhaseGroup::Control, MiddlePi, allRanks);
  }
}

void SetCommandAndControl(MemInitContext& context, u8 channel, i32 pi) {
  for (PhaseGroup group : {PhaseGroup::Control, PhaseGroup::Command1, PhaseGroup::Command2}) {
    ShiftCmdClockPhase(context, channel, group, pi, {.RankMask = context.Outputs.ValidRankMask, .Store = Store::Yes});
  }
}

// A whole turn from the latest clock, or as far as the data delays can follow.
ClockSweepRange WholeTurn(const MemInitContext& context, u8 channel) {
  u8 latest = 0;
  for (u8 rank : RanksOf(context, channel)) latest = std::max(latest, context.Channel(channel).ClockPi[rank]);
  // The largest data delay of any rank bounds the way up. With the latest clock at 10 and room for
  // 80 more, the range is 10 to 90. The low end is held in an i8, so the latest phase must not
  // exceed 127.
  const i32 room = MaxLaneDelay - GetByteDelayRange(context, channel, AllRanksMask).Max;
  return {static_cast<i8>(latest), static_cast<u8>(latest + std::min(room, MaxCommandPi))};
}

// The trial PIs at which the clock had its widest window.
struct WidestTrials {
  u32 Width = 0;
  u8 First = 0;
  u8 Last = 0;

  void Add(u8 pi, u32 width) {
    if (width > Width) *this = {width, pi, pi};
    // A tie extends the span and a wider window starts a new one. Widths of 30, 42, 42, 36 and 30
    // at PIs 32 to 96 leave 48 and 64, whose middle is 56.
    if (width == Width) Last = pi;
  }
};

// Puts command and control where the clock has the most room, and then the clock in the middle of that room.
MemInitStatus ClockPhaseSweep(MemInitContext& context) {
  const u8 ranks = context.Outputs.ValidRankMask;
  const u8 active = SelectTestRanksOfBothChannels(context, ranks);
  ClockSweep sweep{.ChannelMask = active, .RankMask = ranks, .Step = CoarseClockStep};
  // The ranges hold for every sweep below, because the trial sweeps do not store the clock phases
  // they try.
  for (u8 channel : BitsOf(active)) sweep.Ranges[channel] = WholeTurn(context, channel);

  PerChannel<WidestTrials> widest;
  for (u8 pi : TrialPis) {
    for (u8 channel : BitsOf(active)) SetCommandAndControl(context, channel, pi);
    // The status is dropped on purpose: a trial PI with a poor window is just a poor candidate,
    // and its margin is recorded even when the sweep returns an error.
    CommandPiMarginSweep(context, sweep);
    for (u8 channel : BitsOf(active)) {
      // The sweep records the same edges for every rank of a channel, so the first rank speaks for
      // all of them.
      const u8 firstRank = LowestRank(context, channel);
      const Margin edges = MarginOf(context, MarginCommandTiming, firstRank, {channel, 0});
      widest[channel].Add(pi, edges[HighSide] / TenthsPerStep - edges[LowSide] / TenthsPerStep);
    }
  }

  for (u8 channel : BitsOf(active)) {
    SetCommandAndControl(context, channel, (widest[channel].First + widest[channel].Last) / 2);
  }
  sweep.Step = FineClockStep;
  // Now the clocks are to stay at the centre of the window and be stored, which the trial sweeps
  // must not do.
  sweep.Relative = true;
  return CommandPiMarginSweep(context, sweep);
}

// --- The control signals

// Every burst goes to the next column of one row.
void SetupLpddrControlTest(MemInitContext& context, u8 channel) {
  constexpr u32 ControlPatterns = 0x2C08;
  McWrite<AddressOrder>(context, channel, 0);
  McWrite<AddressStepping>(context, channel,
                           AddressStepping::ColumnIncrement(1) | AddressStepping::ColumnLinear(true) |
                               AddressStepping::RowLinear(true) | AddressStepping::BankLinear(true) |
                               AddressStepping::RankLinear(true));
  McWrite<CommandPatternEnable>(context, channel, ControlPatterns);
  McWrite<Test4958>(context, channel, 0xFF);
  McWrite<StartAddress>(context, channel, 0);
  McWrite<EndAddress>(context, channel, EndAddress::ColumnBurst(0x7F));
}

MemInitStatus CenterControl(MemInitContext& context, u8 ranks, PerChannel<u8> start) {
  const PhaseOptions options{.RankMask = ranks, .HalfMask = FirstHalf, .Store = Store::Yes};
  return ApplyFailurePolicy(context, CenterCommandGroup(context, PhaseGroup::Control, start, options));
}

MemInitStatus TrainLpddrCommandBus(MemInitContext& context) {
  RETURN_IF_ERROR(ApplyFailurePolicy(context, CenterCommandGroups(context, Store::Yes)));

  for (u8 channel : PopulatedChannels(context)) SetupLpddrControlTest(context, channel);
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    // A channel without this rank keeps a start of 0, which is never used for placing a PI because
    // only channels with the rank are centred.
    PerChannel<u8> start{};
    for (u8 channel : BitsOf(ChannelsWithRanks(context, MaskOf(rank))))
      start[channel] = context.Channel(channel).ControlPi[rank];
    RETURN_IF_ERROR(CenterControl(context, MaskOf(rank), start));
  }
  return MemStatusSuccess;
}

MemInitStatus TrainDdrCommandBus(MemInitContext& context) {
  SetStartingPhases(context);
  RETURN_IF_ERROR(ApplyFailurePolicy(context, ClockPhaseSweep(context)));
  // The clock sweep gave all ranks the same control PI, so rank 0 supplies the start for each of
  // them. It is read before the loop below, which replaces the stored value as soon as rank 0 is
  // centred.
  const PerChannel<u8> start = {context.Channel(0).ControlPi[0], context.Channel(1).ControlPi[0]};
  RETURN_IF_ERROR(ApplyFailurePolicy(context, CenterCommandGroups(context, Store::Yes)));

  // The ranks of the second DIMM share one PI in the second control group.
  for (u8 rankSet : {0b0001, 0b0010, 0b1100}) {
    // With ranks 0 to 2 present, the last set shrinks to rank 2 alone. A set with no rank present
    // is skipped.
    const u8 ranks = rankSet & context.Outputs.ValidRankMask;
    if (ranks != 0) RETURN_IF_ERROR(CenterControl(context, ranks, start));
  }
  return MemStatusSuccess;
}

// --- Normalizing

// How far everything can move down with no PI below 0, and no write data delay below one clock.
i32 RoomBelow(const MemInitContext& context, u8 channel) {
  const ChannelOutput& trained = context.Channel(channel);
  // Group 3 is named here because the DDR3 and DDR4 part list leaves it out, yet its PI must not
  // fall below 0 either.
  i32 room = std::min<i32>(Command3First.StoredPi(trained), GetByteDelayRange(context, channel, AllRanksMask).Min);
  for (const CommandPart part : CommandParts(context)) room = std::min<i32>(room, part.StoredPi(trained));
  for (u8 rank : RanksOf(context, channel)) {
    room = std::min<i32>({room, trained.ControlPi[rank], trained.ControlPi2[rank]});
    for (u8 byte : ByteLanes(context)) room = std::min(room, trained.TxDq[rank][byte] - TicksPerClock);
  }
  // A write delay already under one clock makes the room negative. It then counts as 0, so that
  // the negated result never moves anything up. If the tightest limit is 12, everything moves down
  // by 12.
  return std::max(room, 0);
}

}  // namespace

MemInitStatus CommandRateStep(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) ApplyCommandRate(context, channel);
  return MemStatusSuccess;
}

MemInitStatus LateCommandTraining(MemInitContext& context) {
  SelectTestRanksOfBothChannels(context, context.Outputs.ValidRankMask);
  // This has to come before the centring, which is called without a test of its own and so runs
  // whatever is set up here.
  SetupReadWriteTest(context, context.Outputs.ValidChannelMask, LateLoopExponent, ErrorStop::OnFirstError);
  RETURN_IF_ERROR(context.IsLpddr3() ? TrainLpddrCommandBus(context) : TrainDdrCommandBus(context));
  ClearCommandTrainingControl(context);
  return JedecInitSequence(context);
}

MemInitStatus NormalizeCommandPis(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) ShiftChannelCommandPis(context, channel, -RoomBelow(context, channel));
  return JedecInitSequence(context);
}

}  // namespace vey::mem
