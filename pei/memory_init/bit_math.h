// Small arithmetic that the memory code shares.
#pragma once

#include <algorithm>
#include <bit>
#include <span>

#include "base/types.h"

namespace vey::mem {

// Left for a positive count, right for a negative one.
constexpr u32 ShiftSigned(u32 value, i8 count) {
  if (count < -31 || count > 31) return 0;
  return count > 0 ? value << count : value >> -count;
}

constexpr u8 SignExtendField(u8 value, u8 width, u8 totalWidth) {
  if (width == 0 || width > 8 || totalWidth < width) return value;
  const u8 extension = ((1u << std::min(totalWidth - width, 8)) - 1) << width;
  return value >> (width - 1) != 0 ? value | extension : value & ~extension;
}

// Halves go away from zero. The divisor is positive.
constexpr i32 DivideRounded(i32 value, i32 divisor) { return (value + (value < 0 ? -divisor : divisor) / 2) / divisor; }

// All ones gives 0, so that HighestBitWidth(n - 1) is the exponent of n for n = 0 too.
constexpr u8 HighestBitWidth(u32 value) { return value == ~0u ? 0 : std::bit_width(value); }

constexpr u8 PopCount(u32 value) { return std::popcount(value); }

// Counts from 1; 0 means absent.
constexpr u8 FindByteIndex(u8 value, std::span<const u8> bytes) {
  for (usize index = 0; index < bytes.size(); ++index) {
    if (bytes[index] == value) return index + 1;
  }
  return 0;
}

// Ten per factor of eight: 1 gives 1, 8 gives 10, 64 gives 20.
constexpr u32 ErrorCountToLogScale(u32 count) {
  constexpr u8 ByHalfCount[] = {0, 0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 8, 9, 9, 9, 10, 10, 10};
  u32 index = 2 * count;
  u32 steps = 0;
  for (; count > 8; count >>= 3) {
    index = count >> 2;
    steps += 10;
  }
  return steps + ByHalfCount[index];
}

constexpr void SortDescending(std::span<u32> values) {
  for (usize unsorted = values.size(); unsorted > 1; --unsorted) {
    for (usize i = 0; i + 1 < unsorted; ++i) {
      if (values[i] < values[i + 1]) std::swap(values[i], values[i + 1]);
    }
  }
}

}  // namespace vey::mem
