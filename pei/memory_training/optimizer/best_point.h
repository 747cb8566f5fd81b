// Picks one point from several rows of scores: margins, and perhaps power.
#pragma once

#include "pei/memory_training/optimizer/grid.h"

namespace vey::mem {

inline constexpr u8 MaxScoreRows = 5;

template <typename T>
using PerScoreRow = std::array<T, MaxScoreRows>;

// Higher is better.
struct Scores {
  u8 Count;
  PerScoreRow<std::array<u16, MaxGridPoints>> Rows;

  auto Row(this auto& self, u8 row) { return std::span(self.Rows[row]).first(self.Count); }
};

struct Criterion {
  u8 Weight;    // 0: the row does not count
  u16 Target;   // a point is adequate when every row reaches its target
  bool Capped;  // more than the target is no better
};

// Where no point is adequate, the best figure of merit always wins.
enum class Preference : u8 {
  BestFigure,
  FirstAdequate,
  LeastPower,     // among the adequate points
  FirstNearBest,  // from the first adequate point on, the first with 97 % of the best figure
};

struct PickRules {
  PerScoreRow<Criterion> Criteria;
  mem::Preference Preference = Preference::BestFigure;
  u8 PowerRow = 0;  // for LeastPower
  u8 Window = 1;    // a point counts with the mean of this many around it

  // Moves the pick by up to this many points, as far as the figure stays above 90 % of the pick's.
  i8 Guard = 0;
};

struct PickResult {
  u8 Index;
  PerScoreRow<u16> Averages;  // over the window, after the caps
};

// There must be a point. Of equal points, the first wins.
PickResult PickBestPoint(const Scores& scores, const PickRules& rules);

// Turns the powers in this row into scores: the lowest gets the mean of the best margins in the rows before it.
void NormalizePowerScores(Scores& scores, u8 powerRow);

}  // namespace vey::mem
