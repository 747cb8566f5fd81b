#include "pei/memory_training/optimizer/grid.h"

#include <algorithm>

namespace vey::mem {
namespace {

struct Step {
  i32 Rows;
  i32 Columns;
};
constexpr Step Neighbours[] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

// Points in rows, of which the last may be short.
struct Layout {
  i32 Count;
  i32 RowLength;

  // At the grid's edge, the nearest point stands in for one that is not there.
  i32 Nearest(i32 index, Step step) const {
    const i32 row = std::clamp(index / RowLength + step.Rows, 0, (Count - 1) / RowLength);
    const i32 column = std::clamp(index % RowLength + step.Columns, 0, RowLength - 1);
    const i32 nearest = row * RowLength + column;
    if (nearest < Count) return nearest;
    return row > 0 ? nearest - RowLength : Count - 1;
  }

  bool Has(i32 index, Step step) const {
    const i32 column = index % RowLength + step.Columns;
    const i32 target = index + step.Rows * RowLength + step.Columns;
    return column >= 0 && column < RowLength && target >= 0 && target < Count;
  }
};

void FillHoles(std::span<u16> points, Layout layout) {
  for (i32 index : Indexes(layout.Count)) {
    if (points[index] != 0) continue;
    u32 sum = 0;
    u32 count = 0;
    for (const Step step : Neighbours) {
      if (!layout.Has(index, step)) continue;
      sum += points[layout.Nearest(index, step)];
      ++count;
    }
    if (count != 0) points[index] = sum / count;
  }
}

// Every new value is made from the old ones.
void Filter(std::span<u16> points, auto newValue) {
  std::array<u16, MaxGridPoints> filtered;
  for (usize index : Indexes(points.size())) filtered[index] = newValue(index);
  std::copy_n(filtered.begin(), points.size(), points.begin());
}

}  // namespace

GridPoint GridIndexToSettings(const SettingGrid& grid, u8 index) {
  const auto [first, second] = grid.Axes;
  const bool pair = grid.SettingCount == 2;
  const u8 column = pair ? index % first.Size : index;
  const u8 row = pair ? index / first.Size : 0;
  const bool odd = (column + row) % 2 != 0;

  i8 value = first.Min + column;
  if (grid.Order == GridFirstOff && index == 0) value = SlewOverrideValue;
  if (grid.Order == GridReverse) value = first.Min + first.Size - 1 - index;

  const GridOrder skipsOdd = pair ? GridCheckerEven : GridEvenPoints;
  const bool skipped = odd ? grid.Order == skipsOdd : pair && grid.Order == GridCheckerOdd;
  return {{{{first.Code, value}, {second.Code, static_cast<i8>(second.Min + row)}}}, grid.SettingCount, skipped};
}

void SmoothGrid2D(std::span<u16> points, u8 rowLength, u8 centreWeight) {
  if (points.size() <= 1) return;
  const Layout layout{static_cast<i32>(points.size()), rowLength};
  Filter(points, [&](i32 index) {
    i32 sum = points[index] * (centreWeight - 1);
    for (i32 rows : {-1, 0, 1}) {
      for (i32 columns : {-1, 0, 1}) sum += points[layout.Nearest(index, {rows, columns})];
    }
    return sum / (centreWeight + 8);
  });
}

void FillAndErodeGrid(std::span<u16> points, u8 rowLength) {
  const Layout layout{static_cast<i32>(points.size()), rowLength};
  FillHoles(points, layout);
  Filter(points, [&](i32 index) {
    u16 smallest = points[index];
    for (const Step step : Neighbours) smallest = std::min(smallest, points[layout.Nearest(index, step)]);
    return smallest;
  });
}

}  // namespace vey::mem
