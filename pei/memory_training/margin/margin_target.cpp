/*
 * Looks up the required margin for a code and raises it for conditions that need more room, before
 * converting it to the steps of the Vref in use.
 */
#include "pei/memory_training/margin/margin_target.h"

#include <algorithm>

namespace vey::mem {
namespace {

constexpr u8 RawCardF = 5;
constexpr u16 RawCardFVrefExtra = 100;
constexpr u16 HighRateVrefExtra = 160;
constexpr u16 DesktopExtra = 120;

bool HasRawCardF(const MemInitContext& context) {
  for (auto [channel, dimm] : PresentDimms(context)) {
    if (context.Dimm(channel, dimm).RawCard == RawCardF) return true;
  }
  return false;
}

}  // namespace

// A DDR4 write Vref limit of 400 above 1867 becomes 560, then 560 * 10 / 25 = 224.
u16 GetMarginTarget(const MemInitContext& context, MarginCode code, TargetColumn column) {
  const MarginLimits& limits = *context.RegisterCache->MarginLimits;
  const auto row = std::ranges::find(limits, code, &MarginLimit::Code);
  // Leaving here keeps 0 as the mark of a code without a target, since no extra can be added to
  // it.
  if (row == limits.end()) return 0;

  u16 target = row->Limits[std::to_underlying(column)];
  const bool writeVref = code == MarginWriteVref;
  if (writeVref && column != TargetColumn::Minimum) {
    if (context.IsDdr3() && HasRawCardF(context)) target += RawCardFVrefExtra;
    if (context.Outputs.DataRate > 1867) target += HighRateVrefExtra;
  }
  if (column == TargetColumn::Ample && context.Inputs.DesktopCpu) target += DesktopExtra;

  // A step of a DDR4 device's own Vref is two and a half steps of the processor's generator.
  return writeVref && context.IsDdr4() ? target * 10 / 25 : target;
}

}  // namespace vey::mem
