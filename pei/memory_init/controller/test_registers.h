// The registers of the controller's traffic generator and checker, the test engine.
#pragma once

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

// A count that fits its field goes in as it is, with the linear flag; a larger one as the exponent of the next power
// of two.
constexpr auto EncodeCount(auto field, auto linearFlag, u32 count) {
  const bool fits = count <= field.Max;
  return field(fits ? count : HighestBitWidth(count - 1)) | linearFlag(fits);
}

// --- Running it

struct TestControl : McRegister<0x4800> {
  static constexpr Bit<0> Start{};
  static constexpr Bit<1> Stop{};
  static constexpr Bit<2> ClearErrors{};
};
struct TestControlByte : McRegister<0x4800, u8> {};

// Each field has a bit per channel.
struct TestStatus : McRegister<0x4804> {
  static constexpr Field<1, 0> Errors{};
  static constexpr Field<17, 16> Done{};
};

// Starts and stops one channel. Its bits are those of TestControl.
struct TestChannelControl : ChannelRegister<0x48B8, u8, 4> {};

struct TestPulseMode : McRegister<0x4D98> {
  static constexpr Bit<1> Pulsed{};
};

// --- The sequence

struct SubSequence {
  enum Pass : u8 { Read, Write, CombinedA, CombinedB };

  static constexpr u32 Address(u8 channel, u8 index = 0) { return 0x4808 + channel * 0x28 + index * 4; }
  using Value = u32;
  static constexpr Field<6, 0> Bursts{};
  static constexpr Bit<7> BurstsLinear{};  // or else Bursts is an exponent
  static constexpr Field<21, 8> Wait{};
  static constexpr Field<25, 22> Type{};
  static constexpr Bit<27> Bit27{};
};

struct SequenceConfig : ChannelRegister<0x48A8, u64, 8> {
  static constexpr Bit<5> Bit5{};
  static constexpr Bit<11> Enable{};
  static constexpr Field<13, 12> Mode{};
  static constexpr Field<26, 24> FirstSubSequence{};
  static constexpr Field<30, 28> LastSubSequence{};
  static constexpr Field<63, 32> HighDword{};

  enum : u8 { TestMode = 1, CommandMode = 2, NormalMode = 3 };
  static constexpr u32 UsualHighDword = 2;
};
// A sequence over these sub-sequences, not yet enabled.
constexpr FieldValues<u64> TestModeConfig(u8 first, u8 last) {
  using R = SequenceConfig;
  return R::Mode(R::TestMode) | R::FirstSubSequence(first) | R::LastSubSequence(last) | R::HighDword(R::UsualHighDword);
}
struct SequenceConfigLow : ChannelRegister<0x48A8, u32, 8> {};
// The byte with the first and the last sub-sequence.
struct SequenceSpan : ChannelRegister<0x48AB, u8, 8> {
  static constexpr Field<2, 0> First{};
  static constexpr Field<6, 4> Last{};
};

struct LoopCount : ChannelRegister<0x49A0, u32, 4> {};

// --- Addresses

template <u32 Offset>
struct TestAddressRegister : ChannelRegister<Offset, u64, 8> {
  static constexpr Field<11, 3> ColumnBurst{};  // the column divided by 8
  static constexpr Field<41, 24> Row{};
  static constexpr Field<51, 48> Bank{};
  static constexpr Field<58, 56> Rank{};  // an index into RankMap
  static constexpr Field<63, 48> RankAndBank{};
};
struct StartAddress : TestAddressRegister<0x48D8> {};
struct EndAddress : TestAddressRegister<0x48E8> {};
struct CurrentAddress : TestAddressRegister<0x48F8> {};
struct EndAddressRank : ChannelRegister<0x48EF, u8, 8> {};

struct AddressOrder : ChannelRegister<0x4908, u32, 4> {
  static constexpr Field<1, 0> Column{};
  static constexpr Field<3, 2> Row{};
  static constexpr Field<5, 4> Bank{};
  static constexpr Field<7, 6> Rank{};
};

// Each part of the address moves on by its increment once in so many bursts. Without its Linear bit a rate is an
// exponent.
struct AddressStepping : ChannelRegister<0x4910, u64, 8> {
  static constexpr Field<10, 3> ColumnIncrement{};
  static constexpr Field<16, 12> ColumnRate{};
  static constexpr Bit<19> ColumnLinear{};
  static constexpr Field<31, 20> RowIncrement{};
  static constexpr Field<35, 32> RowRate{};
  static constexpr Bit<37> RowLinear{};
  static constexpr Field<41, 38> BankIncrement{};
  static constexpr Field<48, 44> BankRate{};
  static constexpr Bit<51> BankLinear{};
  static constexpr Field<54, 52> RankIncrement{};
  static constexpr Field<60, 56> RankRate{};
  static constexpr Bit<63> RankLinear{};
};

struct RankMap : ChannelRegister<0x4930, u32, 4> {
  static constexpr FieldArray<3, 0> PhysicalRank{};
};

// DDR4: the physical bank of each of the sixteen logical ones.
struct BankMap : ChannelRegister<0x4980, u64, 8> {
  static constexpr FieldArray<3, 0, 4, u64> PhysicalBank{};
};

// --- Data

struct DataControl : ChannelRegister<0x4100> {
  static constexpr Bit<1> Bit1{};
  static constexpr Bit<16> Bit16{};
  static constexpr Field<28, 24> BurstExponent{};
};

// Three seeds, in two banks.
template <u32 Offset>
struct DataSeedBank {
  static constexpr u32 Address(u8 channel, u8 index) { return ChannelRegister<Offset>::Address(channel) + 4 * index; }
};
struct DataSeedBankA : DataSeedBank<0x4108> {};
struct DataSeedBankB : DataSeedBank<0x4114> {};
struct DataGeneratorControl : ChannelRegister<0x4138> {};
struct Data4144 : ChannelRegister<0x4144> {};

// The entries of the pattern buffer that a test goes through.
struct DataWindow : ChannelRegister<0x4200> {
  static constexpr Field<5, 0> Rate{};
  static constexpr Bit<6> RateLinear{};
  static constexpr Field<13, 8> FirstEntry{};
  static constexpr Field<21, 16> LastEntry{};

  static constexpr u32 Of(u32 rate, u8 first, u8 last) {
    return EncodeCount(Rate, RateLinear, rate) | FirstEntry(first) | LastEntry(last);
  }
};

struct PatternBufferStrobe : ChannelRegister<0x4290> {
  static constexpr Field<11, 0> Entry{};
  static constexpr Bit<27> Write{};
};
struct PatternBufferChunk : ChannelRegister<0x4294> {
  static constexpr Field<2, 0> Chunk{};
  static constexpr Bit<16> Select{};
};
struct PatternLanesLow : ChannelRegister<0x429C> {};
struct PatternLanesHigh : ChannelRegister<0x42A0> {};

// --- Patterns on the command/address bus. Their rows are kept in the DRAM command queue.

struct CommandPatternEnable : ChannelRegister<0x4198> {
  static constexpr Bit<0> Enable{};
};
struct CommandPatternControl : ChannelRegister<0x41A0> {};
struct CommandPatternSeedA : ChannelRegister<0x41A4> {};
struct CommandPatternSeedB : ChannelRegister<0x41A8> {};
struct CommandPatternSeedC : ChannelRegister<0x41AC> {};
struct CommandPatternGenerator : ChannelRegister<0x41BC> {};

// --- Errors. They add up until TestControl clears them.

struct ErrorControl : ChannelRegister<0x4330> {
  static constexpr Field<13, 12> StopMode{};
  static constexpr u32 Usual = 0xFFFF0001;  // the other bits
};
struct EccErrorMask : ChannelRegister<0x4334, u8> {};
struct DataErrorMask : ChannelRegister<0x4338, u64> {};

// A bit per DQ.
struct BitErrorsLow : ChannelRegister<0x4340> {};
struct BitErrorsHigh : ChannelRegister<0x4344> {};
struct EccAndByteErrors : ChannelRegister<0x4348, u64> {
  static constexpr Field<7, 0> EccBits{};
  static constexpr Field<40, 32> Bytes{};
};
struct EccBitErrors : ChannelRegister<0x4348> {
  static constexpr Field<7, 0> Bits{};
};
struct ByteErrors : ChannelRegister<0x434C> {
  static constexpr Field<8, 0> Bytes{};
};

// A channel has as many counters as byte lanes.
template <u32 Offset>
struct CounterRegister {
  using Value = u32;
  static constexpr u32 Address(Lane counter) {
    return ChannelRegister<Offset>::Address(counter.Channel) + 4 * counter.Byte;
  }
};
struct ErrorCounter : CounterRegister<0x4300> {
  static constexpr Field<22, 0> Count{};
};
struct ErrorCounterControl : CounterRegister<0x4360> {
  static constexpr Field<6, 0> Byte{};
  static constexpr Bit<8> OneByte{};  // or else it counts for the whole channel
};

}  // namespace vey::mem
