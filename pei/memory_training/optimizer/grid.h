// The points at which one or two settings are tried, and the filters that take the noise out of their margins.
#pragma once

#include <span>

#include "pei/memory_training/optimizer/settings.h"

namespace vey::mem {

inline constexpr usize MaxGridPoints = 255;

enum class GridOrder : u8 {
  GridCheckerOdd = 0,   // two settings: only the points whose column and row add up to an odd number are measured
  GridCheckerEven = 1,  // or to an even one
  GridFull = 2,
  GridEvenPoints = 3,  // one setting, like the rest: every other point
  GridFirstOff = 5,    // the first point has SlewOverrideValue
  GridReverse = 6,     // from the maximum down, so that the larger value wins a tie
};
using enum GridOrder;

struct GridAxis {
  OptSettingCode Code;
  i8 Min;
  u8 Size;
};

// The first setting varies fastest.
struct SettingGrid {
  std::array<GridAxis, 2> Axes;
  u8 SettingCount;
  GridOrder Order;

  std::span<const GridAxis> Settings() const { return std::span(Axes).first(SettingCount); }
  u32 PointCount() const { return Axes[0].Size * (SettingCount == 2 ? Axes[1].Size : 1); }
  bool IsCheckered() const { return SettingCount == 2 && (Order == GridCheckerOdd || Order == GridCheckerEven); }
};

struct GridPoint {
  std::array<SettingValue, 2> Values;
  u8 SettingCount;
  bool Skipped;

  std::span<const SettingValue> Settings() const { return std::span(Values).first(SettingCount); }
};

GridPoint GridIndexToSettings(const SettingGrid& grid, u8 index);

// Replaces each point by the mean of its 3 x 3 neighbourhood, in which the point itself has this weight.
void SmoothGrid2D(std::span<u16> points, u8 rowLength, u8 centreWeight);

// Fills each 0 with the mean of its neighbours, then lowers each point to the smallest of its neighbours.
void FillAndErodeGrid(std::span<u16> points, u8 rowLength);

}  // namespace vey::mem
