#pragma once

#include <bit>
#include <ranges>

#include "base/types.h"

namespace vey {

constexpr u32 BitAt(unsigned position) { return 1u << position; }
constexpr bool HasBit(u64 mask, unsigned position) { return mask >> position & 1; }

// For the masks of channels, ranks and halves.
constexpr u8 MaskOf(unsigned position) { return BitAt(position); }
constexpr u8 LowestBit(u32 mask) { return std::countr_zero(mask); }

// The set bits of a mask, lowest first, each turned into an item by ToItem.
template <auto ToItem>
class MaskRange {
 public:
  constexpr explicit MaskRange(u32 mask) : mask_(mask) {}

  constexpr MaskRange begin() const { return *this; }
  constexpr std::default_sentinel_t end() const { return {}; }
  constexpr bool operator==(std::default_sentinel_t) const { return mask_ == 0; }
  constexpr auto operator*() const { return ToItem(static_cast<u8>(std::countr_zero(mask_))); }
  constexpr void operator++() { mask_ &= mask_ - 1; }

 private:
  u32 mask_;
};

constexpr u8 BitPosition(u8 position) { return position; }

// for (u8 rank : BitsOf(rankMask))
constexpr MaskRange<BitPosition> BitsOf(u32 mask) { return MaskRange<BitPosition>(mask); }

// for (u8 byte : Indexes(BytesPerChannel))
template <std::integral T>
constexpr auto Indexes(T count) {
  return std::views::iota(T{0}, count);
}

}  // namespace vey
