#include "pei/memory_training/data/margin_check.h"

#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/edge_search.h"
#include "pei/memory_training/margin/margin_target.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

using Direction = std::array<MarginCode, 2>;
constexpr Direction Reading = {MarginReadTiming, MarginReadVref};
constexpr Direction Writing = {MarginWriteTiming, MarginWriteVref};

MemInitStatus MeasureRank(MemInitContext& context, u8 channelMask, u8 rank) {
  MemInitStatus status = MemStatusSuccess;
  for (const MarginCode code : {MarginReadTiming, MarginWriteTiming, MarginReadVref, MarginWriteVref}) {
    ChooseVariationFor(context, code);
    EdgeSearch search = SearchOfRank(context, code, channelMask, rank);
    if (!IsDramVref(context, code)) search.LimitRank = EveryRank;
    status = FindMarginEdges2D(context, context.Outputs.MarginResults, search, EdgePrecision::Interpolated);
  }
  return status;
}

bool IsShort(MemInitContext& context, MarginCode code) {
  const u32 tooFewSteps = GetMarginTarget(context, code, TargetColumn::Minimum) / TenthsPerStep;
  for (auto [channel, rank] : PopulatedRanks(context)) {
    if (std::ranges::min(MarginOf(context, code, rank, {channel, 0})) / TenthsPerStep <= tooFewSteps) return true;
  }
  return false;
}

void RaiseTargets(MemInitContext& context, MarginCode code) {
  constexpr u32 Raise = 8 * TenthsPerStep;
  for (MarginLimit& row : *context.RegisterCache->MarginLimits) {
    if (row.Code != code) continue;
    for (const TargetColumn column : {TargetColumn::Good, TargetColumn::Ample}) {
      u16& target = row.Limits[std::to_underlying(column)];
      target = std::min<u32>(target + Raise, 0xFFFF);
    }
  }
}

}  // namespace

MemInitStatus MarginCheckStep(MemInitContext& context) {
  SetupBasicTest(context, context.Outputs.ValidChannelMask, 17, ErrorStop::Never);
  MemInitStatus status = MemStatusSuccess;
  for (u8 rank : Indexes(MaxRanks)) {
    const u8 active = BeginRankMeasurement(context, BitAt(rank));
    if (active != 0) status = MeasureRank(context, active, rank);
  }

  for (const Direction& direction : {Reading, Writing}) {
    if (!std::ranges::any_of(direction, [&](MarginCode code) { return IsShort(context, code); })) continue;
    for (const MarginCode code : direction) RaiseTargets(context, code);
    status = MemStatusRestartPass;
  }
  return status;
}

}  // namespace vey::mem
