// One access of the processor, as the board sees it.
#pragma once

#include "base/types.h"

namespace sim {

enum class Space : u8 { Memory, Io, Msr };

struct Cycle {
  sim::Space Space;
  bool Write;
  u8 Size;  // bytes
  u32 Address;
  u64 Value;

  bool Hits(sim::Space space, u32 base, u32 length) const { return Space == space && Address - base < length; }
};

// From the mildest to the deepest: what survives one kind survives all milder ones.
enum class ResetKind { Warm, Resume, Cold, Global, PowerOn };

// Bits high to low of a word.
constexpr u32 Bits(u64 word, unsigned high, unsigned low) { return word >> low & ((u64{2} << (high - low)) - 1); }
constexpr i32 SignedBits(u64 word, unsigned high, unsigned low) {
  return static_cast<i32>(Bits(word, high, low) << (31 - high + low)) >> (31 - high + low);
}
constexpr bool BitSet(u64 word, unsigned bit) { return word >> bit & 1; }

}  // namespace sim
