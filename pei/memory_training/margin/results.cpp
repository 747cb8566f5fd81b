/*
 * Folds the margins of several ranks into one row, scales diagonal entries, and finds a lane's
 * narrowest window. The first two change the table in place, so repeating a scaling compounds it.
 */
#include "pei/memory_training/margin/results.h"

#include <algorithm>

namespace vey::mem {
namespace {

constexpr bool IsDiagonal(MarginCode code) {
  return code == MarginReadDiagonal || code == MarginWriteDiagonal || code == MarginReadDiagonal3 ||
         code == MarginWriteDiagonal3;
}

// The read Vref is named because block 0 alone cannot tell it from a code without margins.
constexpr bool HasMargins(MarginCode code) {
  return IsDiagonal(code) || code == MarginReadVref || MarginCodeToResultBlock(code) != 0;
}

}  // namespace

MemInitStatus CombineRankMargins(MemInitContext& context, MarginResultTable& table, MarginCode code, u8 destinationRank,
                                 u8 rankMask) {
  if (!HasMargins(code)) return MemStatusBadParameter;
  for (const Lane lane : PopulatedLanes(context)) {
    for (const Side side : BothSides) {
      // The destination's present value takes part in the minimum, so a small value left there
      // from before will win.
      u32& combined = MarginOf(table, code, destinationRank, lane)[side];
      for (u8 rank : RanksOf(context, lane.Channel, rankMask)) {
        combined = std::min(combined, MarginOf(table, code, rank, lane)[side]);
      }
      if (IsDiagonal(code)) combined = combined * 7 / 10;
    }
  }
  return MemStatusSuccess;
}

void ScaleDiagonalMargins(MemInitContext& context, MarginResultTable& table, MarginCode code, u8 rank) {
  if (!IsDiagonal(code)) return;
  for (const Lane lane : PopulatedLanes(context)) {
    // Integer division drops the remainder: 15 becomes 22.
    for (u32& edge : MarginOf(table, code, rank, lane)) edge = edge * 15 / 10;
  }
}

u32 NarrowestWindow(MemInitContext& context, MarginCode code, Lane lane, u8 rankMask) {
  // Stays at ~0u, wider than any real window, if the mask selects no rank.
  u32 narrowest = ~0u;
  for (u8 rank : RanksOf(context, lane.Channel, rankMask)) {
    narrowest = std::min(narrowest, WindowWidth(MarginOf(context, code, rank, lane)));
  }
  return narrowest;
}

}  // namespace vey::mem
