// Named bits of a register or of a wire format.
//
//   static constexpr Field<13, 8> FirstEntry{};
//
//   FirstEntry.Get(word)                       the field's value
//   FirstEntry(3) | LastEntry(9)               a word with these fields, the others 0
//   With(word, FirstEntry(3) | LastEntry(9))   word with these fields replaced
#pragma once

#include <concepts>
#include <type_traits>

#include "base/types.h"

namespace vey {

// Values for some fields of a word, and the bits that those fields cover.
template <std::unsigned_integral Word>
struct FieldValues {
  Word Mask;
  Word Bits;

  constexpr operator Word() const { return Bits; }
};

template <typename A, typename B>
constexpr FieldValues<std::common_type_t<A, B>> operator|(FieldValues<A> a, FieldValues<B> b) {
  return {a.Mask | b.Mask, a.Bits | b.Bits};
}

template <std::unsigned_integral Word, typename FieldWord>
[[nodiscard]] constexpr Word With(Word word, FieldValues<FieldWord> values) {
  return static_cast<Word>((word & ~static_cast<Word>(values.Mask)) | values.Bits);
}

// A field whose place is known only at run time: one of a FieldArray, or a column of a table.
template <std::unsigned_integral Word = u32>
struct BitRange {
  u8 Low;
  u8 Width;

  constexpr Word Max() const { return ~Word{0} >> (8 * sizeof(Word) - Width); }
  constexpr Word Mask() const { return Max() << Low; }

  // Cuts the value to the field's width, so a negative number becomes its two's complement.
  template <typename T>
  constexpr FieldValues<Word> operator()(T value) const {
    return {Mask(), (static_cast<Word>(value) & Max()) << Low};
  }
  constexpr Word Get(u64 word) const { return static_cast<Word>(word >> Low) & Max(); }
  constexpr i32 GetSigned(u64 word) const { return static_cast<i32>(Get(word) << (32 - Width)) >> (32 - Width); }
};

template <unsigned High, unsigned Low>
  requires(Low <= High && High < 64)
struct Field {
  using Word = std::conditional_t<(High < 32), u32, u64>;
  static constexpr BitRange<Word> Range{Low, High - Low + 1};
  static constexpr Word Max = Range.Max();
  static constexpr Word Mask = Range.Mask();

  constexpr FieldValues<Word> operator()(auto value) const { return Range(value); }
  constexpr Word Get(u64 word) const { return Range.Get(word); }
  constexpr i32 GetSigned(u64 word) const { return Range.GetSigned(word); }
  constexpr operator BitRange<Word>() const { return Range; }
};

template <unsigned Position>
struct Bit : Field<Position, Position> {
  constexpr auto operator()(bool set) const { return Bit::Range(set); }
  constexpr bool IsSet(u64 word) const { return word & Bit::Mask; }
};

// Like fields side by side, one per rank, lane or port. High and Low place the first.
template <unsigned High, unsigned Low, unsigned Stride = High - Low + 1, std::unsigned_integral Word = u32>
struct FieldArray {
  constexpr BitRange<Word> operator[](unsigned index) const {
    return {static_cast<u8>(Low + index * Stride), High - Low + 1};
  }
};

}  // namespace vey
