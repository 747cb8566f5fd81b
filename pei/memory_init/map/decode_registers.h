// How the controller spreads addresses over channels, DIMMs and ranks. Of two channels, and of the two DIMMs of a
// channel, it knows one as the large and the other as the small one.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

struct InterChannelDecode : McRegister<0x5000> {
  static constexpr Field<1, 0> Technology{};
  static constexpr Bit<4> LargeChannel{};
  static constexpr Bit<8> Stacked{};
  static constexpr Bit<9> StackSwapped{};
  static constexpr Field<18, 12> SmallChannelGb{};
  static constexpr Field<26, 24> StackExponent{};  // the lower channel holds 1 GB << this
};

struct IntraChannelDecode : ChannelRegister<0x5004, u32, 4> {
  static constexpr Bit<0> LargeDimm{};
  static constexpr Bit<4> RankInterleave{};
  static constexpr Bit<8> EnhancedInterleave{};
  static constexpr Field<13, 12> Ecc{};
  static constexpr Bit<24> FixedPositions{};
  static constexpr Field<30, 28> FixedRankBit{};

  enum : u8 { EccOff = 0, EccTraining = 1, EccOn = 3 };
};

struct DimmDecode : ChannelRegister<0x500C, u32, 4> {
  static constexpr FieldArray<15, 0> Dimm{};  // the large one first; each is laid out as below

  static constexpr Field<5, 0> SizeGb{};
  static constexpr Field<9, 8> Width{};
  static constexpr Bit<10> TwoRanks{};
  static constexpr Bit<11> Density8Gb{};

  enum : u8 { X8, X16, X32 };
};

struct ChannelHash : McRegister<0x5024> {
  static constexpr Field<19, 6> Mask{};  // over the low bits of the cache-line address
  static constexpr Field<26, 24> ReplacedBit{};
  static constexpr Field<25, 24> ReplacedBitInUse{};
  static constexpr Bit<28> Enable{};
};

}  // namespace vey::mem
