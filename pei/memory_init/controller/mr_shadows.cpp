#include "pei/memory_init/controller/mr_shadows.h"

#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/dram/mode_register_fields.h"

namespace vey::mem {
namespace {

template <u32 Offset>
struct MrPairShadow : ChannelRegister<Offset> {
  static constexpr Field<13, 0> Even{};
  static constexpr Field<29, 16> Odd{};

  static constexpr u32 Of(u16 even, u16 odd) { return Even(even) | Odd(odd); }
};
struct Mr0Mr1Shadow : MrPairShadow<0x43A0> {};
struct Mr2Mr3Shadow : MrPairShadow<0x43A4> {};
struct Mr4Mr5Shadow : MrPairShadow<0x43A8> {};
struct Mr6Shadow : MrPairShadow<0x43AC> {};

// Those of ranks 2 and 3 lie over the registers that follow.
struct DeviceVrefShadow {
  static constexpr u32 Address(u8 channel, u8 rank) { return ChannelRegister<0x43B8>::Address(channel) + 8 * rank; }
  static constexpr FieldArray<6, 0, 8, u64> Device{};
};

struct LpddrShadow : ChannelRegister<0x43C8> {
  static constexpr Field<7, 0> Mr1{};
  static constexpr Field<15, 8> Mr2{};
  static constexpr Field<23, 16> Mr3{};
  static constexpr Field<31, 24> Mr11{};
};

struct ShadowControl : ChannelRegister<0x43CC> {
  static constexpr Field<6, 0> DdrRegisters{};  // a bit for each that is sent
  static constexpr Bit<10> Bit10{};
  static constexpr Field<19, 16> LpddrRegisters{};
  static constexpr Bit<20> Bit20{};
  static constexpr Bit<22> Bit22{};
  static constexpr Field<31, 24> VrefSettleTime{};
};

constexpr u32 VrefSettlePs = 150'000;

// What differs from rank to rank is kept in the feedback registers of the lanes, which training no longer needs.
void KeepInLane(MemInitContext& context, u8 channel, u8 byte, u16 low, u16 high) {
  McWrite<LaneFeedback>(context, {channel, byte}, u32{high} << 16 | low);
}

// These return the fields of ShadowControl.
u32 ShadowLpddr(MemInitContext& context, u8 channel) {
  using R = LpddrShadow;
  for (u8 rank : Indexes(RanksPerDimm)) {
    const auto mr = context.ModeRegisters(channel, rank).Mr;
    const u16 mr11 = mr[RankModeRegisters::LpddrMr11Slot];
    KeepInLane(context, channel, rank, mr[1], mr[2]);
    KeepInLane(context, channel, RanksPerDimm + rank, mr[3], mr11);
    if (rank == 0) McWrite<R>(context, channel, R::Mr1(mr[1]) | R::Mr2(mr[2]) | R::Mr3(mr[3]) | R::Mr11(mr11));
  }
  return ShadowControl::LpddrRegisters(0xF);
}

u32 ShadowCommonRegisters(MemInitContext& context, u8 channel, u8 rank) {
  const auto mr = context.ModeRegisters(channel, rank).Mr;
  McWrite<Mr0Mr1Shadow>(context, channel, Mr0Mr1Shadow::Of(mr[0], mr[1]));
  McWrite<Mr2Mr3Shadow>(context, channel, Mr2Mr3Shadow::Of(mr[2], mr[3]));
  if (!context.IsDdr4()) return ShadowControl::DdrRegisters(0x0F);

  McWrite<Mr4Mr5Shadow>(context, channel, Mr4Mr5Shadow::Of(mr[4], mr[5]));
  McWrite<Mr6Shadow>(context, channel, Mr6Shadow::Of(mr[6], 0));
  return ShadowControl::DdrRegisters(0x7F) | ShadowControl::Bit10(true) | ShadowControl::Bit22(true) |
         ShadowControl::VrefSettleTime(DivideRoundingUp(VrefSettlePs, 2 * context.ClockPs()));
}

void ShadowDimm(MemInitContext& context, u8 channel, u8 dimm) {
  const auto [first, second] = context.Dimm(channel, dimm).ModeRegisters;
  KeepInLane(context, channel, MaxRanks + dimm, first.Mr[2], second.Mr[2]);
  if (context.IsDdr4()) KeepInLane(context, channel, MaxRanks + MaxDimms + dimm, first.Mr[5], second.Mr[5]);
}

void ShadowDeviceVrefs(MemInitContext& context, u8 channel, u8 rank) {
  u64 vrefs = 0;
  for (u8 byte : Indexes(DataBytes)) {
    vrefs |= DeviceVrefShadow::Device[byte](context.ModeRegisters(channel, rank).DeviceMr6[byte]);
  }
  McWrite64(context, DeviceVrefShadow::Address(channel, rank), vrefs);
}

u32 ShadowDdr(MemInitContext& context, u8 channel) {
  u32 control = 0;
  for (u8 rank : Indexes(MaxRanks)) {
    const auto mr = context.ModeRegisters(channel, rank).Mr;
    KeepInLane(context, channel, rank, mr[0], mr[1]);
    if (rank % RanksPerDimm == 1) ShadowDimm(context, channel, rank / RanksPerDimm);
    if (!HasRank(context, channel, rank)) continue;
    if (context.IsDdr4()) ShadowDeviceVrefs(context, channel, rank);
    if (control == 0) control = ShadowCommonRegisters(context, channel, rank);
  }
  return control;
}

}  // namespace

MemInitStatus MrShadowRegistersStep(MemInitContext& context) {
  for (u8 channel : Indexes(MaxChannels)) {
    const u32 control = context.IsLpddr3() ? ShadowLpddr(context, channel) : ShadowDdr(context, channel);
    if (context.Config().TwoPassMode == TwoPassMode::Both) {
      McWrite<ShadowControl>(context, channel, With(control, ShadowControl::Bit20(true)));
    }
  }
  return MemStatusSuccess;
}

}  // namespace vey::mem
