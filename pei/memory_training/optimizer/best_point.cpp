#include "pei/memory_training/optimizer/best_point.h"

#include <algorithm>
#include <optional>

#include "pei/memory_init/bit_math.h"

namespace vey::mem {
namespace {

constexpr u64 NearBestPercent = 97;
constexpr u64 GuardPercent = 90;

// A figure leaves this many bits free, for its sum of terms and for percentages of it.
constexpr u32 SpareFigureBits = 11;

// Weighs the points against each other without a division: a row's share of its best sum is scaled by the best sums of
// all rows.
class Judge {
 public:
  Judge(const Scores& scores, const PickRules& rules)
      : scores_(scores), rules_(rules), window_(std::max<u8>(rules.Window, 1)) {
    u32 figureBits = SpareFigureBits;
    for (u8 row : Indexes(MaxScoreRows)) {
      if (rules.Criteria[row].Weight != 0) rows_ |= BitAt(row);
      bestSums_[row] = 1;
      for (u8 point : Indexes(scores.Count)) bestSums_[row] = std::max(bestSums_[row], WeightedSum(row, point));
      figureBits += HighestBitWidth(bestSums_[row]);
    }
    if (figureBits > 64) shift_ = DivideRoundingUp(figureBits - 64, PopCount(rows_));
  }

  u32 Sum(u8 row, u8 point) const {
    const u32 sum = Reduced(WeightedSum(row, point));
    return rules_.Criteria[row].Capped ? std::min(sum, Target(row)) : sum;
  }

  bool IsAdequate(u8 point) const {
    for (u8 row : BitsOf(rows_)) {
      if (Sum(row, point) < Target(row)) return false;
    }
    return true;
  }

  // The last term rewards a point whose weakest row is strong.
  u64 Figure(u8 point) const {
    u64 figure = 0;
    u32 weakest = ~0u;
    for (u8 row : BitsOf(rows_)) {
      const u32 sum = Sum(row, point);
      weakest = std::min(weakest, sum);
      u64 term = sum;
      for (u8 other : BitsOf(rows_ & ~BitAt(row))) term *= Reduced(bestSums_[other]);
      figure += term;
    }
    u64 balance = 1;
    for (u8 rows = PopCount(rows_); rows > 0; --rows) balance *= weakest;
    return figure + balance;
  }

  PerScoreRow<u16> Averages(u8 point) const {
    PerScoreRow<u16> averages{};
    for (u8 row : BitsOf(rows_)) {
      const u32 sum = WeightedSum(row, point);
      const bool capped = Sum(row, point) < Reduced(sum);
      averages[row] = (capped ? Target(row) : sum) / window_ / rules_.Criteria[row].Weight;
    }
    return averages;
  }

 private:
  u32 WeightedSum(u8 row, u8 point) const {
    const i32 first = point - window_ / 2;
    u32 sum = 0;
    for (i32 index = first; index < first + window_; ++index) {
      sum += scores_.Rows[row][std::clamp(index, 0, scores_.Count - 1)];
    }
    return sum * rules_.Criteria[row].Weight;
  }

  u32 Target(u8 row) const {
    const Criterion& criterion = rules_.Criteria[row];
    return Reduced(static_cast<u16>(criterion.Weight * criterion.Target * window_));
  }

  // Keeps the products within 64 bits.
  u32 Reduced(u32 value) const { return shift_ == 0 ? value : (value + static_cast<u8>(BitAt(shift_ - 1))) >> shift_; }

  const Scores& scores_;
  const PickRules& rules_;
  u8 window_;
  u8 rows_ = 0;  // those that count
  u8 shift_ = 0;
  PerScoreRow<u32> bestSums_;
};

u8 Choose(const Judge& judge, const PickRules& rules, std::span<const u64> figures) {
  const u8 best = std::ranges::max_element(figures) - figures.begin();
  if (rules.Preference == Preference::BestFigure) return best;

  std::optional<u8> adequate;
  for (u8 point : Indexes<u8>(figures.size())) {
    if (!judge.IsAdequate(point)) continue;
    const bool savesPower = adequate && rules.Preference == Preference::LeastPower &&
                            judge.Sum(rules.PowerRow, point) > judge.Sum(rules.PowerRow, *adequate);
    if (!adequate || savesPower) adequate = point;
  }
  if (!adequate) return best;
  if (rules.Preference != Preference::FirstNearBest) return *adequate;

  for (u8 point = *adequate; point < figures.size(); ++point) {
    if (figures[point] * 100 >= figures[best] * NearBestPercent) return point;
  }
  return best;
}

u8 ShiftByGuard(u8 index, i8 guard, std::span<const u64> figures) {
  const u64 limit = figures[index] * GuardPercent / 100;
  i32 shifted = std::clamp<i32>(index + guard, 0, figures.size() - 1);
  while (shifted != index && figures[shifted] <= limit) shifted += guard > 0 ? -1 : 1;
  return shifted;
}

}  // namespace

PickResult PickBestPoint(const Scores& scores, const PickRules& rules) {
  const Judge judge(scores, rules);
  std::array<u64, MaxGridPoints> storage;
  const std::span figures = std::span(storage).first(scores.Count);
  for (u8 point : Indexes(scores.Count)) figures[point] = judge.Figure(point);

  const u8 index = ShiftByGuard(Choose(judge, rules, figures), rules.Guard, figures);
  return {index, judge.Averages(index)};
}

void NormalizePowerScores(Scores& scores, u8 powerRow) {
  u32 bestMargins = 0;
  for (u8 row : Indexes(powerRow)) bestMargins += std::ranges::max(scores.Row(row));
  const u32 topScore = bestMargins / powerRow;

  const auto [least, most] = std::ranges::minmax(scores.Row(powerRow));
  for (u16& power : scores.Row(powerRow)) {
    power = least == most ? 0 : (100 - (power - least) * 100 / most) * topScore / 100;
  }
}

}  // namespace vey::mem
