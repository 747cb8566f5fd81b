// The timing, refresh and scheduler registers of a channel. Times are in clocks. AllChannels addresses the copy that
// writes both channels. A field whose purpose is not known is named for its place.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

// TrcdTrp serves both delays with one value. TrpAbExtra holds what a precharge of all banks takes
// beyond it, at most 3 clocks. WriteToPrecharge counts from the write command, so it includes the
// write latency and the burst.
struct PrechargeTiming : ChannelRegister<0x4000> {
  static constexpr Field<5, 0> TrcdTrp{};
  static constexpr Field<7, 6> TrpAbExtra{};
  static constexpr Field<14, 8> Tras{};
  static constexpr Field<19, 16> Trtp{};
  static constexpr Field<30, 24> WriteToPrecharge{};
};

// Only DDR4 tells bank groups apart; for the other types ChannelClocks writes the same Trrd to
// both fields.
struct ActivateTiming : ChannelRegister<0x4004> {
  static constexpr Field<5, 0> Tfaw{};
  static constexpr Field<11, 8> TrrdSameGroup{};
  static constexpr Field<15, 12> TrrdOtherGroup{};
  static constexpr Bit<17> Bit17{};
};

struct PowerDownTiming : ChannelRegister<0x4008> {
  static constexpr Field<3, 0> Tcke{};
  static constexpr Field<7, 4> Txp{};
  static constexpr Field<13, 8> TxpDll{};
  static constexpr Field<15, 14> Field14{};
  static constexpr Field<22, 16> ReadToPowerDown{};
  static constexpr Field<30, 24> WriteToPowerDown{};
};

// The gap between two accesses, by where the second one goes.
template <u32 Offset, unsigned SameGroupHigh = 5>
struct TurnaroundRegister : ChannelRegister<Offset> {
  static constexpr Field<SameGroupHigh, 0> SameGroup{};  // of banks
  static constexpr Field<13, 8> OtherGroup{};
  static constexpr Field<21, 16> OtherRank{};
  static constexpr Field<29, 24> OtherDimm{};

  // The clocks must fit their fields when they come in. ChannelClocks caps the computed gaps at
  // 54, or at 86 for the wider field of WriteToRead.
  static constexpr u32 Of(i32 sameGroup, i32 otherGroup, i32 otherRank, i32 otherDimm) {
    return SameGroup(sameGroup) | OtherGroup(otherGroup) | OtherRank(otherRank) | OtherDimm(otherDimm);
  }
  // Adds to the gaps within a rank and leaves those to another rank or DIMM alone: 6 and 4 with
  // one clock more become 7 and 5. The sums must still fit their fields.
  static constexpr u32 WithWiderSameRankGaps(u32 word, u8 clocks) {
    return With(word, SameGroup(SameGroup.Get(word) + clocks) | OtherGroup(OtherGroup.Get(word) + clocks));
  }
};
struct ReadToRead : TurnaroundRegister<0x400C> {};
struct ReadToWrite : TurnaroundRegister<0x4010> {};
// The same-group gap can reach 86 clocks, more than the 63 of six bits, hence the seventh bit.
struct WriteToRead : TurnaroundRegister<0x4014, 6> {};
struct WriteToWrite : TurnaroundRegister<0x4018> {};

struct SchedulerConfig : ChannelRegister<0x401C> {
  static constexpr Field<1, 0> Technology{};
  static constexpr Field<3, 2> CommandRate{};  // 0: 1N, 1: 2N, 2: 3N, 3: 1N with a limit
  static constexpr Field<6, 4> CommandRateLimit{};
  static constexpr FieldArray<8, 8> Mirrored{};  // by DIMM, like X8Devices
  static constexpr FieldArray<10, 10> X8Devices{};
  static constexpr Field<14, 12> Field12{};
  static constexpr Bit<15> MrwGuard{};
  static constexpr Bit<23> Bit23{};
  static constexpr Bit<26> Bit26{};
  static constexpr Bit<27> UseOdtMatrix{};
  static constexpr Bit<28> FirstOfTwoPasses{};
  static constexpr Field<31, 29> Field29{};
};

// Seven bits at the start of each byte, so rank 1 lies in bits 8 to 14.
struct RoundTripLatency : ChannelRegister<0x4020> {
  static constexpr FieldArray<6, 0, 8> Rank{};
};

// Four bits for each rank, side by side below Offset: rank 2 lies in bits 8 to 11.
struct IoLatencyConfig : ChannelRegister<0x4024> {
  static constexpr FieldArray<3, 0> Rank{};
  static constexpr Field<22, 16> Offset{};
  static constexpr Field<27, 24> Field24{};
};

struct SchedulerOptions : ChannelRegister<0x4028> {
  static constexpr Bit<4> Bit4{};
  static constexpr Bit<6> Bit6{};
  static constexpr Bit<12> Bit12{};
  static constexpr Bit<22> Bit22{};
  static constexpr Bit<31> Bit31{};
};

struct SchedulerOptions2 : ChannelRegister<0x402C> {
  static constexpr Bit<0> Bit0{};
  static constexpr Bit<2> Bit2{};
  static constexpr Bit<7> Bit7{};
};

struct SchedulerOptions3 : ChannelRegister<0x403C> {
  static constexpr Field<7, 0> LowByte{};
};

struct PowerDownControl : ChannelRegister<0x4040> {
  static constexpr Field<11, 0> IdleClocks{};
  static constexpr Field<15, 12> Mode{};
  static constexpr Field<23, 16> Thermal{};
  static constexpr Bit<24> ThermalEnable{};
};

// Cwl does not hold the plain write latency: ChannelClocks stores it less 1 clock, or less 2 for
// LPDDR3. Code that reads the field back must allow for this.
struct OdtTiming : ChannelRegister<0x4070> {
  static constexpr Field<2, 0> ReadDuration{};
  static constexpr Field<6, 4> ReadDelay{};
  static constexpr Field<10, 8> WriteDuration{};
  static constexpr Field<14, 12> WriteDelay{};
  static constexpr Field<20, 16> Cl{};
  static constexpr Field<25, 21> Cwl{};
  static constexpr Field<30, 26> Field26{};
  static constexpr Bit<31> Bit31{};
};

// Drives the ODT pins by hand. The first two fields have a bit per rank.
struct OdtOverride : ChannelRegister<0x4194> {
  static constexpr Field<3, 0> Override{};
  static constexpr Field<19, 16> On{};
  static constexpr Bit<31> MprTraining{};
};

// WidthCodes and RankWidth name the same bits, as a whole and by rank. Ranks 0 and 1 of x16
// devices give 0b0101.
struct DeviceConfig : ChannelRegister<0x4210> {
  static constexpr Field<7, 0> WidthCodes{};
  static constexpr FieldArray<1, 0> RankWidth{};  // 0: x8, 1: x16, 2: x32
  static constexpr Field<24, 8> Field8{};
};

struct RankOccupancy : ChannelRegister<0x4254> {
  static constexpr Field<3, 0> Ranks{};
  static constexpr Bit<4> Bit4{};
};
// The low byte of RankOccupancy, which holds both Ranks and Bit4, for an access that leaves the
// upper bytes alone.
struct RankOccupancyByte : ChannelRegister<0x4254, u8> {};

// Two bits for each rank allow 0 to 3 clocks. OneClockEarly takes one clock off for the whole
// channel, so a rank's net shift runs from -1 to 2 when it is set.
struct WriteLatencyAdjust : ChannelRegister<0x4278> {
  static constexpr FieldArray<1, 0> Rank{};  // clocks added
  static constexpr Bit<31> OneClockEarly{};
};

struct MitigationControl : ChannelRegister<0x43FC> {
  static constexpr Bit<8> Enable{};
};

}  // namespace vey::mem
