#include "pei/memory_init/controller/thermal.h"

#include <algorithm>

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/state_registers.h"

namespace vey::mem {
namespace {

// Five in a row for each channel. The first two weights have six bits, the others eight.
struct EnergyWeight {
  static constexpr u32 Address(u8 channel, u8 index) { return ChannelRegister<0x4260>::Address(channel) + 4 * index; }
  static constexpr FieldArray<7, 0> Dimm{};
  static constexpr FieldArray<5, 0, 8> NarrowDimm{};
  static constexpr u8 NarrowCount = 2;
};
constexpr u8 RegisterOfTableWeight[] = {3, 4, 2, 1, 0};

struct EnergyScale : McRegister<0x5884> {
  static constexpr Field<2, 0> Scale{};
};
struct ChannelThermals : McRegister<0x5888> {
  static constexpr FieldArray<7, 0> Channel{};
};

template <u32 Offset>
struct PowerLimitRegister : McRegister<Offset> {
  static constexpr Field<14, 0> Limit{};
  static constexpr Bit<15> Enable{};
  static constexpr Field<21, 17> WindowY{};
  static constexpr Field<23, 22> WindowX{};
  static constexpr Bit<31> Bit31{};

  static constexpr u32 Of(u16 limit, bool enable, MemoryThermalOptions::LimitWindow window) {
    return Limit(limit) | Enable(enable) | WindowY(window.Y) | WindowX(window.X);
  }
};
struct LowPowerLimit : PowerLimitRegister<0x58E0> {};
struct HighPowerLimit : PowerLimitRegister<0x58E4> {};

constexpr u32 ThresholdRegisters[] = {0x5890, 0x5894, 0x5898, 0x589C, 0x58D0, 0x58D4, 0x58D8, 0x58DC};

// --- Looking a DIMM up

// Counts from 1; 0 when the value is not listed.
u8 PlaceIn(std::initializer_list<u32> list, u32 value) {
  const auto* found = std::ranges::find(list, value);
  return found != list.end() ? found - list.begin() + 1 : 0;
}

const EnergyRow* FindRow(std::span<const EnergyRow> rows, u32 key) {
  const auto found = std::ranges::find(rows, key, &EnergyRow::Key);
  return found != rows.end() ? &*found : nullptr;
}

u32 DimmFieldsOfKey(const DimmOutput& dimm) {
  const bool eccSoDimm = dimm.ModuleType == ModuleTypes::Ddr3EccSoDimm || dimm.ModuleType == ModuleTypes::Ddr4EccSoDimm;
  return EnergyKey::Ecc(dimm.EccCapable) | EnergyKey::ModuleType(eccSoDimm ? ModuleTypes::SoDimm : dimm.ModuleType) |
         EnergyKey::DeviceWidthCode(dimm.DeviceWidthCode) | EnergyKey::Ranks(dimm.Ranks) |
         EnergyKey::DensityCode(dimm.DensityCode);
}

const EnergyRow& LookUp(const MemInitContext& context, const EnergyTables& tables, u8 channel, u8 dimm) {
  using Key = EnergyKey;
  if (context.IsDdr4()) return tables.Ddr4Default;
  const EnergyRow& fallback = context.IsDdr3() ? tables.Ddr3Default : tables.Lpddr3Default;
  const u8 voltage = PlaceIn({1200, 1350, 1500}, context.VddMv());
  const u8 rate = PlaceIn({1067, 1333, 1600, 1867, 2133}, context.Outputs.DataRate);
  if (voltage == 0) return fallback;

  const u32 key = DimmFieldsOfKey(context.Dimm(channel, dimm)) | Key::Voltage(voltage) | Key::DataRate(2 * rate + 1) |
                  Key::DimmsInChannel(context.Channel(channel).PresentDimms);
  const EnergyRow* row = nullptr;
  if (context.IsDdr3()) {
    if (rate != 0) row = FindRow(tables.Ddr3Full, key);
    if (row == nullptr)
      row = FindRow(tables.Ddr3Partial, key & (Key::Voltage.Mask | Key::Ecc.Mask | Key::ModuleType.Mask));
  } else if (rate != 0) {
    row = FindRow(tables.Lpddr3Partial, With(key, Key::Ecc(false) | Key::ModuleType(0) | Key::DimmsInChannel(0)));
  }
  return row != nullptr ? *row : fallback;
}

// --- Bringing the DIMMs together

void Rescale(EnergyRow& row, u8 scale) {
  if (row.Scale <= scale) return;
  for (u8& weight : row.Weights) weight = (weight + 1) >> (row.Scale - scale);
}

u8 ChannelThermal(const PerDimm<EnergyRow>& rows, u32 dimmCount) {
  const u8 first = rows[0].Thermal, second = rows[1].Thermal;
  if (dimmCount < MaxDimms || first == second) return std::max(first, second);
  return std::min(AlignUp((first + second + 1) / 2, 8), 248);
}

// --- From the policy

void WritePolicyWeights(MemInitContext& context, u8 channel) {
  using R = EnergyWeight;
  const auto weights = context.Config().Thermal.EnergyWeights;
  for (u8 index : Indexes<u8>(weights.size())) {
    const auto [first, second] = weights[index][channel];
    McWrite32(context, R::Address(channel, index),
              index < R::NarrowCount ? R::NarrowDimm[0](first) | R::NarrowDimm[1](second)
                                     : R::Dimm[0](first) | R::Dimm[1](second));
  }
}

FieldValues<u32> ThermalControlFields(const MemInitContext& context) {
  using R = ThermalControl;
  const MemoryConfig& config = context.Config();
  const MemoryFlags flags = config.Flags;
  auto fields = R::Bit0(flags.ThermalControlBit0) | R::Bit1(flags.ThermalControlBit1) |
                R::Mode(config.ThermalControlMode) | R::Bit4(flags.ThermalControlBit4) |
                R::Bit6(context.IsLpddr3() ? flags.LpddrThermalControlBit6 : flags.ThermalControlBit6);
  if (!context.IsDdr3()) fields = fields | R::Bit7(!config.Flags2.ClearThermalControlBit7);
  if (context.IsDdr4()) fields = fields | R::Bit8(!context.Outputs.VendorQuirk.FirstOrSecond());
  return fields;
}

}  // namespace

void ComputeDimmEnergyValues(MemInitContext& context, const EnergyTables& tables) {
  if (context.Config().Profile == MemoryProfile::UserDefined) return;

  // The controller has one scale for all: the coarsest that any DIMM needs.
  PerChannel<PerDimm<EnergyRow>> rows{};
  u8 scale = 0xFF;
  for (auto [channel, dimm] : PresentDimms(context)) {
    EnergyRow& row = rows[channel][dimm] = LookUp(context, tables, channel, dimm);
    if (context.IsLpddr3() && context.Outputs.ControllerChannelCount != 1) row.Thermal = row.TwoChannelThermal;
    scale = std::min(scale, row.Scale);
  }

  u32 thermals = 0;
  for (u8 channel : PopulatedChannels(context)) {
    PerDimm<EnergyRow>& dimms = rows[channel];
    for (EnergyRow& row : dimms) Rescale(row, scale);
    for (usize weight : Indexes(std::size(RegisterOfTableWeight))) {
      McWrite32(context, EnergyWeight::Address(channel, RegisterOfTableWeight[weight]),
                EnergyWeight::Dimm[0](dimms[0].Weights[weight]) | EnergyWeight::Dimm[1](dimms[1].Weights[weight]));
    }
    thermals |= ChannelThermals::Channel[channel](ChannelThermal(dimms, context.Channel(channel).PresentDimms));
  }
  McWrite<ChannelThermals>(context, thermals);
  McWrite<EnergyScale>(context, scale);
}

void ProgramMemoryThermalRegisters(MemInitContext& context) {
  const MemoryThermalOptions& options = context.Config().Thermal;
  const MemoryFlags flags = context.Config().Flags;
  if (flags.UserEnergyValues) {
    McWrite<EnergyScale>(context, EnergyScale::Scale(options.EnergyScale));
    McWrite<ChannelThermals>(context, ChannelThermals::Channel[0](options.Channel0Thermal) |
                                          ChannelThermals::Channel[1](options.Channel1Thermal));
  }
  McWrite<LowPowerLimit>(context, LowPowerLimit::Of(options.LowLimit, flags.PowerLimitLowEnable, options.LowWindow));
  McWrite<HighPowerLimit>(context,
                          With(HighPowerLimit::Of(options.HighLimit, flags.PowerLimitHighEnable, options.HighWindow),
                               HighPowerLimit::Bit31(flags.PowerLimitBit31)));
  const auto thresholds = options.Thresholds;
  for (usize index : Indexes(thresholds.size())) McWrite32(context, ThresholdRegisters[index], thresholds[index]);

  using R = PowerDownControl;
  const auto channelThermal =
      context.IsLpddr3() ? R::Thermal(options.LpddrChannelThermal) | R::ThermalEnable(flags.LpddrChannelThermalEnable)
                         : R::Thermal(options.ChannelThermal) | R::ThermalEnable(flags.ChannelThermalEnable);
  for (u8 channel : PopulatedChannels(context)) {
    if (flags.UserEnergyValues) WritePolicyWeights(context, channel);
    McUpdate<R>(context, channel, channelThermal);
  }
  McWrite<PmControl>(context, PmControl::IdleTime(options.PmControl) | PmControl::Release(flags.PmControlBit16));
  McUpdate<ThermalControl>(context, ThermalControlFields(context));
}

}  // namespace vey::mem
