#include "pei/memory_training/optimizer/settings.h"

#include <algorithm>

#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/group_registers.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/impedance_fields.h"
#include "pei/memory_init/margin_tables.h"

namespace vey::mem {
namespace {

struct RangeRow {
  OptSettingCode Code;
  SettingRange Mobile;
  SettingRange Slow;  // below 1600 MT/s
  SettingRange Desktop;
};

constexpr RangeRow SettingRangeTable[] = {
    {OptOdtOffsets, {-15, 15}, {-15, 15}, {-5, 10}},    {OptRxControl6C, {0, 10}, {8, 15}, {8, 15}},
    {OptRxControl70, {0, 3}, {0, 3}, {0, 3}},           {OptRxEqualization, {0, 8}, {0, 8}, {0, 8}},
    {OptTxEqualization, {5, 10}, {4, 8}, {6, 15}},      {OptDriveOffsets, {-13, 2}, {-11, 0}, {-9, 10}},
    {OptDriveCoarseHigh, {-13, 2}, {-11, 0}, {-7, 7}},  {OptDriveCoarseLow, {-13, 2}, {-11, 0}, {-7, 7}},
    {OptDataSlewOffset, {-15, 5}, {-15, 5}, {-15, 10}}, {OptCmdSlew, {1, 10}, {1, 10}, {1, 10}},
    {OptCmdDrive, {-8, 7}, {-8, 7}, {-8, 7}},           {OptCmdControl30, {0, 3}, {0, 3}, {0, 3}},
};
constexpr SettingRange FastLpddr3DriveRange = {-9, 9};

constexpr i32 CoarseStep = 4;

FieldValues<u32> Signed(BitRange<> field, i32 value) {
  const i32 max = field.Max() / 2;
  return field(std::clamp(value, -max - 1, max));
}

FieldValues<u32> Unsigned(BitRange<> field, i32 value) { return field(std::clamp<i32>(value, 0, field.Max())); }

template <typename R>
void WriteFromCopy(MemInitContext& context, Lane lane, u32& copy, FieldValues<u32> fields, Store store) {
  const u32 value = With(copy, fields);
  McWrite<R>(context, lane, value);
  if (store == Store::Yes) copy = value;
}

// --- The comp offsets of a lane

// The lanes take new offsets only with this write.
void LoadCompOffsets(MemInitContext& context) {
  McWrite<IoControl>(context, With(context.RegisterCache->IoControl, IoControl::Bit5(true) | IoControl::Bit23(true)));
}

void WriteCompOffsets(MemInitContext& context, Lane lane, FieldValues<u32> fields, Store store) {
  WriteFromCopy<LaneCompOffset>(context, lane, context.Channel(lane.Channel).CompOffsets[lane.Byte], fields, store);
}

void WriteReceiver(MemInitContext& context, Lane lane, FieldValues<u32> fields, Store store) {
  WriteFromCopy<LaneReceiver>(context, lane, context.ChannelCache(lane.Channel).LaneReceiver[lane.Byte], fields, store);
}

void WriteReceivePath(MemInitContext& context, Lane lane, FieldValues<u32> fields, Store store) {
  u32& copy = context.ChannelCache(lane.Channel).LaneReceivePath[lane.Byte];
  WriteFromCopy<LaneReceivePath>(context, lane, copy, fields, store);
}

void SetCompOffsets(MemInitContext& context, Lane lane, FieldValues<u32> fields, Store store) {
  WriteCompOffsets(context, lane, fields, store);
  LoadCompOffsets(context);
}

// The two halves are tried together, so one must keep the other's trial value, which only the register has.
void SetCoarseDrive(MemInitContext& context, Lane lane, BitRange<> half, i32 value, Store store) {
  const FieldValues<u32> field = half(std::clamp(value, -8, 7) * CoarseStep);
  McUpdate<LaneCompOffset>(context, lane, field);
  u32& copy = context.Channel(lane.Channel).CompOffsets[lane.Byte];
  if (store == Store::Yes) copy = With(copy, field);
  LoadCompOffsets(context);
}

void SetDataSlew(MemInitContext& context, Lane lane, i32 value, Store store) {
  const bool overridden = value <= SlewOverrideValue;
  WriteCompOffsets(context, lane, overridden ? FieldValues<u32>{} : Signed(LaneCompOffset::Slew, value), store);
  WriteReceiver(context, lane, LaneReceiver::SlewOverride(overridden), store);
  LoadCompOffsets(context);
}

void ReapplyByte(MemInitContext& context, Lane lane, u8 rankMask) {
  WriteCompOffsets(context, lane, {}, Store::No);
  WriteReceiver(context, lane, {}, Store::No);
  WriteReceivePath(context, lane, {}, Store::No);
  for (u8 rank : RanksOf(context, lane.Channel, rankMask)) {
    UpdateReadTiming(context, lane, rank);
    UpdateWriteTiming(context, lane, rank);
  }
  LoadCompOffsets(context);
}

// --- Equalization and bias

void SetTxEqualization(MemInitContext& context, Lane lane, u8 rankMask, i32 value, Store store) {
  // A mobile driver has two legs where a desktop one has three.
  const i32 level = context.Inputs.MobileCpu ? value + (value - 1) / 2 : value;
  const u8 field = TxEqualization::SegmentsLessTwo(3) | Unsigned(TxEqualization::Level, level);
  for (u8 rank : RanksOf(context, lane.Channel, rankMask)) {
    UpdateWriteTiming(context, lane, rank, WriteField::Equalization, field);
    if (store == Store::Yes) context.Channel(lane.Channel).TxEq[rank][lane.Byte] = field;
  }
}

void SetRxEqualization(MemInitContext& context, Lane lane, u8 rankMask, i32 value, Store store) {
  constexpr Bit<0> Enable{};
  constexpr Field<4, 1> LevelLessOne{};
  const u8 field = value > 0 ? Enable(true) | Unsigned(LevelLessOne, value - 1) : FieldValues<u32>{};
  for (u8 rank : RanksOf(context, lane.Channel, rankMask)) {
    UpdateReadTiming(context, lane, rank, ReadField::Equalization, field);
    if (store == Store::Yes) context.Channel(lane.Channel).RxEq[rank][lane.Byte] = field;
  }
}

// The comp block has a receiver of its own, which is to match those of the lanes.
void SetReceiverBias(MemInitContext& context, Lane lane, i32 value, Store store) {
  WriteReceiver(context, lane, Unsigned(LaneReceiver::Bias, value), store);
  if (store == Store::No) return;

  u32 sum = 0;
  for (u8 byte : ByteLanes(context))
    sum += LaneReceiver::Bias.Get(context.ChannelCache(lane.Channel).LaneReceiver[byte]);
  u32& control = context.RegisterCache->CompControl;
  control = With(control, CompControl::ReceiverBias(sum / context.Outputs.BytesPerChannel));
  McWrite<CompControl>(context, control);
}

// --- The DRAM

void SetDramImpedance(MemInitContext& context, u8 channel, u8 rankMask, OptSettingCode code, i32 value, Store store) {
  const ImpedanceField* field = FindImpedanceField(context.Outputs.DdrType, code);
  if (field == nullptr) return;
  for (u8 rank : RanksOf(context, channel, rankMask)) {
    RankModeRegisters& stored = context.ModeRegisters(channel, rank);
    const u16 modeRegister = field->With(stored.Mr[field->Slot()], value);
    if (context.IsLpddr3()) {
      LpddrModeRegisterWrite(context, channel, rank, field->Register, modeRegister);
    } else {
      SendModeRegister(context, channel, MaskOf(rank), field->Register, modeRegister);
    }
    if (store == Store::Yes) stored.Mr[field->Slot()] = modeRegister;
  }
}

// One value holds the Rtt_WR code above its low four bits and the Rtt_Nom code in them.
void SetBothTerminations(MemInitContext& context, u8 channel, u8 rankMask, i32 value, Store store) {
  if (context.IsLpddr3()) return;
  for (u8 rank : RanksOf(context, channel, rankMask)) {
    SetDramImpedance(context, channel, MaskOf(rank), OptDramRttWr, value >> 4, store);
    SetDramImpedance(context, channel, MaskOf(rank), OptDramRttNom, value & 0xF, store);
  }
}

}  // namespace

void SetOptimizerSetting(MemInitContext& context, Lane lane, u8 rankMask, OptSettingCode code, i32 value, Store store) {
  using Offset = LaneCompOffset;
  const u8 channel = lane.Channel;
  const auto setOffsets = [&](auto... fields) { SetCompOffsets(context, lane, (Signed(fields, value) | ...), store); };

  switch (code) {
    case OptDriveOffsets: return setOffsets(Offset::DriveUp, Offset::DriveDown);
    case OptDriveOffsetLow: return setOffsets(Offset::DriveUp);
    case OptDriveOffsetHigh: return setOffsets(Offset::DriveDown);
    case OptOdtOffsets: return setOffsets(Offset::OdtUp, Offset::OdtDown);
    case OptOdtOffsetLow: return setOffsets(Offset::OdtUp);
    case OptOdtOffsetHigh: return setOffsets(Offset::OdtDown);
    case OptCompOffset2: return setOffsets(Offset::Code2);
    case OptDriveCoarseLow: return SetCoarseDrive(context, lane, Offset::DriveUp, value, store);
    case OptDriveCoarseHigh: return SetCoarseDrive(context, lane, Offset::DriveDown, value, store);
    case OptDataSlewOffset: return SetDataSlew(context, lane, value, store);
    case OptReapplyByte: return ReapplyByte(context, lane, rankMask);

    case OptTxEqualization: return SetTxEqualization(context, lane, rankMask, value, store);
    case OptRxEqualization: return SetRxEqualization(context, lane, rankMask, value, store);
    case OptRxControl6C: return WriteReceivePath(context, lane, Unsigned(LaneReceivePath::Setting10, value), store);
    case OptRxControl70: return SetReceiverBias(context, lane, value, store);

    case OptDramRttNomWr: return SetBothTerminations(context, channel, rankMask, value, store);
    case OptDramRttWr:
    case OptDramRttNom:
    case OptDramRttPark:
    case OptDramDrive: return SetDramImpedance(context, channel, rankMask, code, value, store);
    case OptDramRttNomOther:
    case OptDramRttParkOther: {
      const u8 otherRanks = RankMaskOf(PickOtherRankPair(context, channel, rankMask));
      return SetDramImpedance(context, channel, otherRanks, code, value, store);
    }

    case OptCmdSlew: SetCompTarget(context, CompCmdSlew, EncodeSlewValue(context, value), store); return;
    case OptCmdDrive: SetCompTarget(context, CompCmdDrive, value, store); return;
    case OptCmdControl30:
      McUpdate<Command1Config>(context, channel, Command1Config::Field13(value));
      McUpdate<Command2Config>(context, channel, Command2Config::Field13(value));
      return;

    default: return;
  }
}

SettingRange GetSettingRange(const MemInitContext& context, OptSettingCode code) {
  const auto* row = std::ranges::find(SettingRangeTable, code, &RangeRow::Code);
  if (row == std::end(SettingRangeTable)) return {0, 0};
  const u32 rate = context.Outputs.DataRate;
  if (rate < 1600) return row->Slow;
  if (context.Inputs.DesktopCpu) return row->Desktop;

  const u32 family = context.Inputs.CpuFamily;
  const bool mobileFamily = family == Generation0Mobile || family == Generation1Mobile;
  if (code == OptDriveOffsets && context.IsLpddr3() && mobileFamily && rate >= 2133) return FastLpddr3DriveRange;
  return row->Mobile;
}

}  // namespace vey::mem
