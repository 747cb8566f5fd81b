#include "pei/memory_training/optimizer/eye_probe.h"

#include <algorithm>

#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_training/command/command_centering.h"
#include "pei/memory_training/margin/margin_target.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

constexpr u8 ClockStep = 6;

EdgeSearch SearchFor(const MemInitContext& context, const TestedRanks& tested, MarginCode code) {
  const u8 rank = code == MarginWriteVref && context.IsDdr4() ? tested.RankMask : LowestBit(tested.RankMask);
  const u32 ampleSteps = GetMarginTarget(context, code, TargetColumn::Ample) / 2 / TenthsPerStep;
  return {.Code = code,
          .ChannelMask = tested.ChannelMask,
          .Rank = rank,
          .LimitRank = code == MarginCommandVref ? EveryRank : rank,
          .SweepLimit = static_cast<u8>(std::min<u32>(FullSweepLimit(context, code), ampleSteps))};
}

// Half a clock either way, or as far as the data delays can follow.
ClockSweep ClockSweepFor(const MemInitContext& context, const TestedRanks& tested) {
  ClockSweep sweep{.ChannelMask = tested.ChannelMask, .RankMask = AllRanksMask, .Step = ClockStep};
  for (u8 channel : BitsOf(tested.ChannelMask)) {
    const DelayRange delays = GetByteDelayRange(context, channel, tested.RankMask);
    sweep.Ranges[channel] = {static_cast<i8>(-std::min(delays.Min, TicksPerClock / 2)),
                             static_cast<u8>(std::min(MaxLaneDelay - delays.Max, TicksPerClock / 2))};
  }
  return sweep;
}

}  // namespace

EyeProbe::EyeProbe(MemInitContext& context, const TestedRanks& tested, MarginCode code)
    : context_(context), tested_(tested), search_(SearchFor(context, tested, code)) {
  if (IsOfCommandBus()) SetupReadWriteTest(context, tested.ChannelMask, tested.LoopExponent, ErrorStop::Never);
  CombineRankMargins(context, context.Outputs.MarginResults, code, LowestBit(tested.RankMask), tested.RankMask);
  if (code == MarginCommandTiming) clockSweep_ = ClockSweepFor(context, tested);
}

void EyeProbe::Finish() {
  if (IsOfCommandBus()) ClearCommandTrainingControl(context_);
}

void EyeProbe::Measure() {
  MarginResultTable& table = context_.Outputs.MarginResults;
  if (!IsOfCommandBus()) {
    FindMarginEdges(context_, table, search_);
    return;
  }
  // Drive and slew move the command window as well as widen it.
  CenterCommandGroups(context_, Store::No);
  if (search_.Code == MarginCommandTiming) {
    MeasureCommandTiming();
  } else {
    FindMarginEdges2D(context_, table, search_, EdgePrecision::Interpolated);
  }
  JedecInitSequence(context_);
}

void EyeProbe::MeasureCommandTiming() {
  if (context_.IsLpddr3()) {
    MeasureCommandMargins(context_, tested_.ChannelMask, AllRanksMask);
  } else {
    CommandPiMarginSweep(context_, clockSweep_);
  }
  for (auto [channel, rank] : PopulatedRanks(context_)) {
    ShiftCmdClockPhase(context_, channel, PhaseGroup::Clock, 0, {.RankMask = MaskOf(rank)});
  }
}

u16 EyeProbe::Width(Lane lane) const {
  if (IsOfCommandBus()) lane.Byte = 0;
  if (search_.Code != MarginCommandTiming) {
    return WindowWidth(MarginOf(context_, search_.Code, LowestBit(tested_.RankMask), lane));
  }
  // The clock is not centred anew, so only the nearer edge counts.
  const u8 rank = LowestRank(context_, lane.Channel, tested_.RankMask);
  return 2 * std::ranges::min(MarginOf(context_, search_.Code, rank, lane));
}

u16 EyeProbe::NarrowestWidth(u8 channel) const {
  u16 narrowest = Width({channel, 0});
  for (u8 byte : ByteLanes(context_)) narrowest = std::min(narrowest, Width({channel, byte}));
  return narrowest;
}

}  // namespace vey::mem
