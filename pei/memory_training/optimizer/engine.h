// Chooses one or two electrical settings by measuring the margins at every point of their grid.
#pragma once

#include <optional>

#include "pei/memory_training/optimizer/best_point.h"

namespace vey::mem {

// The last row of scores is kept for the power.
inline constexpr u8 MaxOptimizedMargins = MaxScoreRows - 1;

struct WeightedMargin {
  MarginCode Code;
  u8 Weight;
  bool Capped = false;  // more than its target is no better
};

// A step of timing is worth two of Vref.
inline constexpr WeightedMargin WriteMargins[] = {{MarginWriteVref, 1}, {MarginWriteTiming, 2}};
inline constexpr WeightedMargin ReadMargins[] = {{MarginReadVref, 1}, {MarginReadTiming, 2}};
inline constexpr WeightedMargin LpddrReadMargins[] = {
    {MarginReadVref, 1}, {MarginReadTiming, 2}, {MarginReceiveEnable, 2}};

struct Optimization {
  OptSettingCode Setting;
  std::optional<OptSettingCode> SecondSetting;
  std::optional<SettingRange> Range;  // of the first setting, in place of its usual one
  GridOrder Order = GridFull;

  std::span<const WeightedMargin> Margins;
  bool SavePower = false;  // power counts with weight 1, and decides among the points that meet every target
  u8 Guard = 0;            // see PickRules; in rows where the second setting is the drive

  u8 LoopExponent;
  TestVariation Variation = TestVariation::Single;
  u8 ChannelMask = BothChannelsMask;
  u8 RankMask = AllRanksMask;
  bool MeasureOnly = false;  // the settings in force are the only point
};

// LPDDR3's strobes are terminated by the processor alone, so there it decides the receive-enable margin too.
inline Optimization CpuTerminationOptimization(const MemInitContext& context, u8 loopExponent) {
  const bool lpddr3 = context.IsLpddr3();
  return {.Setting = OptOdtOffsets,
          .Margins = lpddr3 ? std::span<const WeightedMargin>(LpddrReadMargins) : ReadMargins,
          .LoopExponent = loopExponent,
          .Variation = lpddr3 ? TestVariation::AllReadGaps : TestVariation::SameRankReadGaps};
}

struct OptimizerSummary {
  static constexpr u16 NotMeasured = 0xFFFF;

  SettingGrid Grid;
  PerChannel<PerByte<u8>> ChosenIndex;
  std::array<PerChannel<u16>, MaxOptimizedMargins> MinMargin;  // the narrowest eye at the chosen points, in tenths
};

// Each lane's best point is applied and stored, and half its eye is left on either side of rank 0's margins. Does
// nothing without a rank to test, or when the margins or the points are more than it has room for.
OptimizerSummary OptimizeSettings(MemInitContext& context, const Optimization& request);

}  // namespace vey::mem
