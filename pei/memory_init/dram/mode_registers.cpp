#include "pei/memory_init/dram/mode_registers.h"

#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/dram/termination.h"
#include "pei/memory_init/rate_table.h"

namespace vey::mem {
namespace {

// What a mode register is computed from.
struct Target {
  const MemInitContext& Context;
  const TimingSet& Timings;
  const DimmOutput& Dimm;
  const DimmOdt* Odt;
  DramOutputs Outputs;
};
using Formula = MemResult<u16> (*)(const Target&);

// The code of a value is its place in the list; 0 fills the place of a code that is not in use.
MemResult<u8> CodeOf(u16 value, std::span<const u8> values, MemInitStatus failure) {
  const auto found = std::ranges::find(values, value);
  if (value == 0 || found == values.end()) return Failure(failure);
  return found - values.begin();
}

// --- DDR3

bool PowersDownWithDllOn(const MemInitContext& context) {
  enum : u8 { Never = 0, Active = 1, Precharge = 2, Automatic = 0xFF };
  const u8 mode = context.Config().PowerDownMode;
  return mode == Never || mode == Active || (context.Inputs.DesktopCpu && (mode == Precharge || mode == Automatic));
}

MemResult<u16> Ddr3Mr0Value(const Target& target) {
  constexpr u8 Twrs[] = {16, 5, 6, 7, 8, 10, 12, 14};
  const MemResult<u8> twr = CodeOf(target.Timings.Twr, Twrs, MemStatusTwrNotEncodable);
  RETURN_IF_ERROR(twr);
  const u16 cl = target.Timings.Cl;
  return u32{DdrMr0::DllReset(true) | DdrMr0::Cl(cl - 4) | DdrMr0::ClExtra(cl >= 12) | DdrMr0::WriteRecovery(*twr) |
             Ddr3Mr0::PowerDownWithDllOn(PowersDownWithDllOn(target.Context))};
}

MemResult<u16> Ddr3Mr1Value(const Target& target) {
  const bool terminated = target.Context.Inputs.OptionPair[0];
  if (terminated && target.Odt == nullptr) return Failure(MemStatusFailure);
  return EncodeDdr3RttNom(terminated ? target.Odt->RttNom : 0, DdrMr1::OutputsOff(target.Outputs == DramOutputs::Off));
}

MemResult<u16> Ddr3Mr2Value(const Target& target) {
  constexpr u8 Cwls[] = {5, 6, 7, 8, 9, 10, 11, 12};
  const MemResult<u8> cwl = CodeOf(target.Timings.Cwl, Cwls, MemStatusBadParameter);
  RETURN_IF_ERROR(cwl);
  if (target.Odt == nullptr) return Failure(MemStatusFailure);

  // Under this kind of mitigation, DIMMs that give no activate count must not choose their own refresh rate.
  const MemoryConfig& config = target.Context.Config();
  const bool rateIsFixed = config.Flags2.ActivateCountMitigation && config.MitigationOption == 1 &&
                           !target.Context.Outputs.ActivateCountCapable;
  return EncodeDdr3RttWr(target.Odt->RttWr, DdrMr2::Cwl(*cwl) |
                                                Ddr3Mr2::AutoSelfRefresh(target.Dimm.Asr && !rateIsFixed) |
                                                Ddr3Mr2::ExtendedTemperature(target.Dimm.Srt));
}

MemResult<u16> Ddr3Mr3Value(const Target&) { return 0; }

// --- DDR4

MemResult<u16> Ddr4Mr0Value(const Target& target) {
  constexpr u8 Twrs[] = {10, 12, 14, 16, 18, 20, 24};
  // JEDEC gives code 12 to CL 23, which the controller does not run.
  constexpr u8 Cls[] = {9, 10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 0, 17, 19, 21};
  const MemResult<u8> twr = CodeOf(target.Timings.Twr, Twrs, MemStatusTwrNotEncodable);
  RETURN_IF_ERROR(twr);
  if (target.Timings.Twr != 2 * target.Timings.Trtp) return Failure(MemStatusTwrTrtpMismatch);
  const MemResult<u8> cl = CodeOf(target.Timings.Cl, Cls, MemStatusClNotEncodable);
  RETURN_IF_ERROR(cl);
  return u32{DdrMr0::DllReset(true) | DdrMr0::ClExtra(*cl % 2) | DdrMr0::Cl(*cl / 2) | DdrMr0::WriteRecovery(*twr)};
}

MemResult<u16> Ddr4Mr1Value(const Target& target) {
  if (target.Odt == nullptr) return Failure(MemStatusFailure);
  return EncodeDdr4RttNom(target.Odt->RttNom,
                          Ddr4Mr1::DllEnable(true) | DdrMr1::OutputsOff(target.Outputs == DramOutputs::Off));
}

MemResult<u16> Ddr4Mr2Value(const Target& target) {
  constexpr u8 Cwls[] = {9, 10, 11, 12, 14, 16, 18, 20};
  const MemResult<u8> cwl = CodeOf(target.Timings.Cwl, Cwls, MemStatusBadParameter);
  RETURN_IF_ERROR(cwl);
  if (target.Odt == nullptr) return Failure(MemStatusFailure);
  return EncodeDdr4RttWr(target.Odt->RttWr, DdrMr2::Cwl(*cwl) | Ddr4Mr2::SelfRefreshMode(Ddr4Mr2::AutoSelfRefresh));
}

MemResult<u16> Ddr4Mr3Value(const Target& target) {
  constexpr RateStep Codes[] = {{1600, 0}, {2400, 1}, {AnyRate, 2}};
  return u32{Ddr4Mr3::WriteCommandLatency(ValueForRate(Codes, target.Context.Outputs.DataRate))};
}

MemResult<u16> Ddr4Mr4Value(const Target& target) {
  return u32{Ddr4Mr4::TemperatureControlledRefresh(!target.Context.Outputs.VendorQuirk.FirstOrSecond())};
}

MemResult<u16> Ddr4Mr5Value(const Target& target) {
  if (target.Context.Inputs.MobileCpu) return u32{Ddr4Mr5::OdtBufferOffInPowerDown(true)};
  if (target.Odt == nullptr) return Failure(MemStatusFailure);
  return EncodeDdr4RttPark(target.Odt->RttPark, 0);
}

MemResult<u16> Ddr4Mr6Value(const Target& target) {
  // The devices need tCCD_L by data rate: one clock more for each range, to 8 above 2666 MT/s.
  constexpr RateStep TccdL[] = {{1333, 4}, {1867, 5}, {2400, 6}, {2667, 7}, {AnyRate, 8}};
  return u32{Ddr4Mr6::TccdL(ValueForRate(TccdL, target.Context.Outputs.DataRate) - 4)};
}

// --- Sending

auto DimmsOf(const MemInitContext& context, u8 channel) {
  return BitsOf(HasRank(context, channel, 0) | HasRank(context, channel, RanksPerDimm) << 1);
}

MemResult<PerDimm<u16>> ValuesFor(MemInitContext& context, u8 channel, u8 number, Formula formula,
                                  DramOutputs outputs = DramOutputs::On) {
  PerDimm<u16> values{};
  for (u8 dimm : DimmsOf(context, channel)) {
    DimmOutput& output = context.Dimm(channel, dimm);
    if (!context.Outputs.UseSavedMrs) {
      const MemResult<u16> value =
          formula({context, context.Timings(channel), output, GetDimmOdtValues(context, channel, dimm), outputs});
      RETURN_IF_ERROR(value);
      for (RankModeRegisters& rank : output.ModeRegisters) rank.Mr[number] = *value;
    }
    values[dimm] = output.ModeRegisters.front().Mr[number];
  }
  return values;
}

MemInitStatus SetModeRegister(MemInitContext& context, u8 number, Formula formula,
                              DramOutputs outputs = DramOutputs::On) {
  for (u8 channel : PopulatedChannels(context)) {
    const MemResult<PerDimm<u16>> values = ValuesFor(context, channel, number, formula, outputs);
    RETURN_IF_ERROR(values);
    RETURN_IF_ERROR(SendModeRegisterPerRank(context, channel, AllRanksMask, number, *values));
    if (number != DdrMr2::Number) continue;
    for (u8 dimm : DimmsOf(context, channel)) ProgramMr2Shadow(context, channel, dimm, (*values)[dimm]);
  }
  return MemStatusSuccess;
}

}  // namespace

[[clang::minsize]] MemInitStatus ComputeDdrModeRegisters(MemInitContext& context) {
  static constexpr Formula Ddr3[] = {Ddr3Mr0Value, Ddr3Mr1Value, Ddr3Mr2Value, Ddr3Mr3Value};
  static constexpr Formula Ddr4[] = {Ddr4Mr0Value, Ddr4Mr1Value, Ddr4Mr2Value, Ddr4Mr3Value,
                                     Ddr4Mr4Value, Ddr4Mr5Value, Ddr4Mr6Value};
  const std::span<const Formula> formulas = context.IsDdr4() ? std::span<const Formula>(Ddr4) : Ddr3;
  for (u8 channel : PopulatedChannels(context)) {
    for (u8 number : Indexes(formulas.size())) RETURN_IF_ERROR(ValuesFor(context, channel, number, formulas[number]));
  }
  return MemStatusSuccess;
}

MemInitStatus SetDdr3Mr0(MemInitContext& context) { return SetModeRegister(context, DdrMr0::Number, Ddr3Mr0Value); }
MemInitStatus SetDdr3Mr2(MemInitContext& context) { return SetModeRegister(context, DdrMr2::Number, Ddr3Mr2Value); }
MemInitStatus SetDdr3Mr3(MemInitContext& context) { return SetModeRegister(context, DdrMr3::Number, Ddr3Mr3Value); }
MemInitStatus SetDdr4Mr0(MemInitContext& context) { return SetModeRegister(context, DdrMr0::Number, Ddr4Mr0Value); }
MemInitStatus SetDdr4Mr2(MemInitContext& context) { return SetModeRegister(context, DdrMr2::Number, Ddr4Mr2Value); }
MemInitStatus SetDdr4Mr3(MemInitContext& context) { return SetModeRegister(context, DdrMr3::Number, Ddr4Mr3Value); }
MemInitStatus SetDdr4Mr4(MemInitContext& context) { return SetModeRegister(context, Ddr4Mr4::Number, Ddr4Mr4Value); }
MemInitStatus SetDdr4Mr5(MemInitContext& context) { return SetModeRegister(context, Ddr4Mr5::Number, Ddr4Mr5Value); }

MemInitStatus SetDdr3Mr1(MemInitContext& context, DramOutputs outputs) {
  return SetModeRegister(context, DdrMr1::Number, Ddr3Mr1Value, outputs);
}

MemInitStatus SetDdr4Mr1(MemInitContext& context, DramOutputs outputs) {
  return SetModeRegister(context, DdrMr1::Number, Ddr4Mr1Value, outputs);
}

MemInitStatus SetDdr4Mr6(MemInitContext& context, VrefTrainingBit trainingBit) {
  for (u8 channel : PopulatedChannels(context)) {
    const MemResult<PerDimm<u16>> values = ValuesFor(context, channel, Ddr4Mr6::Number, Ddr4Mr6Value);
    RETURN_IF_ERROR(values);
    for (u8 dimm : DimmsOf(context, channel)) {
      u16 value = (*values)[dimm];
      if (trainingBit == VrefTrainingBit::Clear) value = With(value, Ddr4Mr6::VrefDqTraining(false));
      RETURN_IF_ERROR(SendModeRegister(context, channel, RankMaskOf(dimm), Ddr4Mr6::Number, value));
    }
  }
  return MemStatusSuccess;
}

}  // namespace vey::mem
