// The registers that each byte lane of the DDR IO has. A field whose purpose is not known is named for its place.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

struct RxTiming : RankLaneRegister<0x00> {
  static constexpr Field<8, 0> ReceiveEnable{};
  static constexpr Field<14, 9> DqsP{};
  static constexpr Field<19, 15> Equalization{};
  static constexpr Field<25, 20> DqsN{};
  static constexpr Field<31, 26> Vref{};
};

struct TxTiming : RankLaneRegister<0x20> {
  static constexpr Field<8, 0> Dq{};
  static constexpr Field<17, 9> Dqs{};
  static constexpr Field<25, 20> Equalization{};
};

// The parts of TxTiming::Equalization.
struct TxEqualization {
  static constexpr Field<3, 0> Level{};
  static constexpr Field<5, 4> SegmentsLessTwo{};
};

// The per-bit registers hold a nibble for each DQ bit.
inline constexpr FieldArray<3, 0> BitNibble{};
inline constexpr u8 NeutralNibble = 8;
inline constexpr u32 NeutralPerBit = 0x88888888;
struct RxBitDeskew : RankLaneRegister<0x10> {};
struct TxBitDeskew : RankLaneRegister<0x30> {};
struct RxBitOffset : RankLaneRegister<0x50> {};

struct Lane44 : LaneRegister<0x44> {
  static constexpr Field<5, 0> ClearedInIoReset{};
};

// What it holds depends on the training mode of LaneControl.
struct LaneFeedback : LaneRegister<0x60> {
  static constexpr Field<8, 0> Result{};
};

// Signed offsets to the codes that compensation finds.
struct LaneCompOffset : LaneRegister<0x68> {
  static constexpr Field<5, 0> DriveUp{};
  static constexpr Field<11, 6> DriveDown{};
  static constexpr Field<16, 12> OdtUp{};
  static constexpr Field<21, 17> OdtDown{};
  static constexpr Field<26, 22> Code2{};
  static constexpr Field<31, 27> Slew{};
};

struct LaneReceivePath : LaneRegister<0x6C> {
  static constexpr Bit<4> Bit4{};
  static constexpr Bit<6> IoOption{};
  static constexpr Field<9, 7> StrobeTiming{};
  static constexpr Field<13, 10> Setting10{};
  static constexpr Field<17, 14> DelayA{};  // signed, like DelayB
  static constexpr Field<20, 18> DurationA{};
  static constexpr Field<24, 21> DelayB{};
  static constexpr Field<27, 25> DurationB{};
  static constexpr Field<30, 28> LpddrOption{};
  static constexpr Bit<31> Bit31{};
};

struct LaneReceiver : LaneRegister<0x70> {
  static constexpr Field<4, 0> Stagger{};
  static constexpr Field<6, 5> SamplingMode{};
  static constexpr Bit<6> SamplingModeHigh{};
  static constexpr Field<8, 7> LpddrMode{};
  static constexpr Field<12, 9> StrobeOffset{};
  static constexpr Field<17, 13> PipelineDepth{};
  static constexpr Bit<18> Bit18{};
  static constexpr Bit<20> Ddr4{};
  static constexpr Bit<21> DesktopDdr4{};
  static constexpr Bit<22> MobileA{};
  static constexpr Bit<23> Bit23{};
  static constexpr Bit<25> MobileB{};
  static constexpr Field<28, 26> Bias{};
  static constexpr Bit<29> TxDeskewOff{};
  static constexpr Bit<30> RxDeskewOff{};
  static constexpr Bit<31> SlewOverride{};  // takes the place of LaneCompOffset::Slew
};

// Signed offsets to the trained values.
struct LaneMarginOffset : LaneRegister<0x7C> {
  static constexpr Field<5, 0> ReceiveEnable{};
  static constexpr Field<11, 6> ReadTiming{};
  static constexpr Field<17, 12> WriteTiming{};
  static constexpr Field<23, 18> WriteStrobe{};
  static constexpr Field<30, 24> ReadVref{};
};

struct LaneControl : LaneRegister<0x80> {
  static constexpr Bit<0> MprTraining{};
  static constexpr Bit<1> WriteLeveling{};
  static constexpr Bit<2> ReceiveEnableTraining{};
  static constexpr Bit<3> SampleReceivers{};
  static constexpr Bit<6> Bit6{};
  static constexpr Bit<7> Bit7{};
  static constexpr Bit<19> HighVdd{};
  static constexpr Bit<20> LatchReceive{};
  static constexpr Bit<21> LatchTransmit{};
  static constexpr Field<23, 22> LatchRank{};
  static constexpr Bit<24> SamplingMode{};
  static constexpr Bit<26> CompMode{};  // follows CompTargetsA::Mode
  static constexpr Bit<28> LpddrA{};
  static constexpr Bit<29> Bit29{};
  static constexpr Bit<30> LongPipeline{};
  static constexpr Bit<31> LpddrB{};
};

// Only lane 0 of channel 0 has it. The levels are signed.
struct VrefControl : LaneRegister<0x84> {
  static constexpr Field<6, 0> Command{};
  static constexpr Field<13, 7> Channel1{};
  static constexpr Field<20, 14> Channel0{};
  static constexpr Bit<21> CommandEnable{};
  static constexpr Bit<22> Channel1Enable{};
  static constexpr Bit<23> Channel0Enable{};
  static constexpr Field<25, 24> Field24{};
  static constexpr Bit<26> HighVdd{};
  static constexpr Bit<29> CommandDone{};
  static constexpr Bit<30> Channel0Done{};
  static constexpr Bit<31> Channel1Done{};
};

}  // namespace vey::mem
