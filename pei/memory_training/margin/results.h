// Reading and folding a table of margins.
#pragma once

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/margin_tables.h"

namespace vey::mem {

template <typename T>
struct PerLane {
  PerChannel<PerByte<T>> Values{};

  constexpr auto& operator[](this auto& self, Lane lane) { return self.Values[lane.Channel][lane.Byte]; }
};

constexpr Margin& MarginOf(MarginResultTable& table, MarginCode code, u8 rank, Lane lane) {
  return table[MarginCodeToResultBlock(code)][rank][lane.Channel][lane.Byte];
}
inline Margin& MarginOf(MemInitContext& context, MarginCode code, u8 rank, Lane lane) {
  return MarginOf(context.Outputs.MarginResults, code, rank, lane);
}

// Both in tenths. The imbalance is twice the distance from the trained value up to the window's centre.
constexpr u32 WindowWidth(Margin margin) { return margin[LowSide] + margin[HighSide]; }
constexpr i32 Imbalance(Margin margin) { return static_cast<i32>(margin[HighSide] - margin[LowSide]); }

// How far the trained value must move up, given the weighted sum of several imbalances.
constexpr i32 StepsToCenter(i32 imbalances, i32 totalWeight) {
  return DivideRounded(imbalances, 2 * TenthsPerStep * totalWeight);
}

// What a margin becomes when the trained value moves up by this many steps.
constexpr Margin MovedBy(Margin margin, i32 steps) {
  return {margin[LowSide] + TenthsPerStep * steps, margin[HighSide] - TenthsPerStep * steps};
}

// Lowers each entry of the destination rank to the smallest of the ranks in the mask; a diagonal is scaled by 0.7.
// MemStatusBadParameter for a code that has no margins.
MemInitStatus CombineRankMargins(MemInitContext& context, MarginResultTable& table, MarginCode code, u8 destinationRank,
                                 u8 rankMask);

// Scales the entries of a diagonal code by 1.5, and leaves the other codes alone.
void ScaleDiagonalMargins(MemInitContext& context, MarginResultTable& table, MarginCode code, u8 rank);

// The narrowest window of a lane over the channel's ranks in the mask, in tenths.
u32 NarrowestWindow(MemInitContext& context, MarginCode code, Lane lane, u8 rankMask = AllRanksMask);

}  // namespace vey::mem
