#include "pei/memory_training/data/vref_sweeps.h"

#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/setters/initial_vref.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/data/read_mpr.h"
#include "pei/memory_training/margin/centering.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

struct VrefRange {
  i8 First;
  i8 Last;
  u8 Step;
  u8 FineStep;  // for memory that runs outside its standard profile
};

constexpr VrefRange NearMidLevel = {-12, 12, 4, 1};

enum class Judge : bool { WrittenData, MprPattern };

struct SettingSweep {
  MarginCode Setting;  // the read Vref is swept as a code, the write Vref as an offset
  MarginCode Timing;
  u8 RankMask;
  VrefRange Range;
  mem::Judge Judge = Judge::WrittenData;
};

void ApplySetting(MemInitContext& context, const SettingSweep& sweep, u8 channel, i8 value, Store store) {
  if (sweep.Setting == MarginReadVref) {
    for (u8 rank : RanksOf(context, channel, sweep.RankMask)) SetRankReadVref(context, channel, rank, value);
    return;
  }
  SetParamOffset(context, sweep.Setting, value, {channel, 0},
                 {.Rank = sweep.RankMask,
                  .Store = store,
                  .Wait = store == Store::Yes ? Wait::No : Wait::Yes,
                  .Latch = LatchRank::TestCurrent});
}

MemInitStatus CenterTiming(MemInitContext& context, const SettingSweep& sweep) {
  if (sweep.Judge == Judge::MprPattern) return ReadMprTraining(context);
  return CenterParamPerByte(context, context.Outputs.ValidChannelMask, sweep.Timing, {.RelaxEyeWidth = true});
}

u32 WorstWindow(MemInitContext& context, const SettingSweep& sweep, u8 channel) {
  u32 worst = ~0u;
  for (u8 byte : ByteLanes(context)) {
    worst = std::min(worst, NarrowestWindow(context, sweep.Timing, {channel, byte}, sweep.RankMask));
  }
  return worst;
}

MemInitStatus SweepSettingForMargin(MemInitContext& context, const SettingSweep& sweep) {
  const auto channels = BitsOf(context.Outputs.ValidChannelMask & ChannelsWithRanks(context, sweep.RankMask));
  const u8 step = context.Config().Profile == MemoryProfile::Standard ? sweep.Range.Step : sweep.Range.FineStep;
  CombineRankMargins(context, context.Outputs.MarginResults, sweep.Timing, 0, sweep.RankMask);

  struct Best {
    i8 Value;
    u32 Window;
  };
  PerChannel<Best> bests;
  bests.fill({.Value = sweep.Range.First});
  for (i8 value = sweep.Range.First; value <= sweep.Range.Last; value += step) {
    for (u8 channel : channels) ApplySetting(context, sweep, channel, value, Store::No);
    CenterTiming(context, sweep);  // a closed eye only scores badly
    for (u8 channel : channels) {
      const u32 window = WorstWindow(context, sweep, channel);
      if (window > bests[channel].Window) bests[channel] = {value, window};
    }
  }

  for (u8 channel : channels) {
    ApplySetting(context, sweep, channel, bests[channel].Value, Store::Yes);
    ClearStoredOffsets(context, channel);
  }
  const MemInitStatus centered = CenterTiming(context, sweep);
  if (sweep.Judge == Judge::MprPattern) return centered;
  const MemInitStatus reset = DdrIoReset(context);
  return IsError(centered) ? centered : reset;
}

MemInitStatus SweepReadVref(MemInitContext& context, VrefRange range, Judge judge) {
  return SweepSettingForMargin(context,
                               {MarginReadVref, MarginReadTiming, context.Outputs.ValidRankMask, range, judge});
}

MemInitStatus SweepWriteVrefPerRankPair(MemInitContext& context) {
  const VrefRange range = context.IsDdr4() ? VrefRange{-12, 12, 3, 1} : VrefRange{-24, 24, 6, 2};
  const RelaxedReadGaps gaps(context);
  MemInitStatus status = MemStatusSuccess;
  for (const u8 pair : {0b0011, 0b1100}) {
    const u8 ranks = pair & context.Outputs.ValidRankMask;
    if (ranks != 0) status = SweepSettingForMargin(context, {MarginWriteVref, MarginWriteTiming, ranks, range});
  }
  return status;
}

}  // namespace

MemInitStatus ReadVrefSweepMprStep(MemInitContext& context) {
  return SweepReadVref(context, context.Inputs.MobileCpu ? NearMidLevel : VrefRange{-32, 24, 4, 1}, Judge::MprPattern);
}

MemInitStatus ReadVrefSweepStep(MemInitContext& context) {
  const bool wide = context.IsDdr4() && !context.Inputs.MobileCpu;
  return SweepReadVref(context, wide ? VrefRange{-32, 24, 8, 1} : NearMidLevel, Judge::WrittenData);
}

MemInitStatus WriteVrefSweepStep(MemInitContext& context) { return SweepWriteVrefPerRankPair(context); }

}  // namespace vey::mem
