#include "pei/memory_training/optimizer/io_power.h"

#include <algorithm>
#include <optional>

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/impedance.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/setters/initial_vref.h"
#include "pei/memory_training/optimizer/power_model.h"

namespace vey::mem {
namespace {

// In 256ths of the power before the optimizers.
struct IoPowerSavings : McRegister<0x59B8> {
  static constexpr Field<7, 0> Read{};
  static constexpr Field<15, 8> Write{};
  static constexpr Field<31, 24> WriteAgain{};
};

// The current that a receiver draws from each supply at one bias setting. It is proportional to the setting plus one.
struct ReceiverBias {
  u32 FromVdd;
  u32 FromVddq;
  u32 Setting;
};
constexpr ReceiverBias LowVddqBias = {1288, 900, 8};
constexpr ReceiverBias UsualBias = {1525, 1105, 8};
constexpr ReceiverBias Ddr3Bias = {1800, 1180, 7};

constexpr u16 NoTermination = 1000;
constexpr std::array<u16, 2> ConstantInputs = {1000, 200};
constexpr u32 ReadModelRate = 1333;  // whatever the real one is

class LanePower {
 public:
  LanePower(MemInitContext& context, Lane lane, u8 rank, const PowerTrial& trial)
      : context_(context), lane_(lane), rank_(rank), trial_(trial) {}

  u16 Write() const {
    const bool ddr4 = context_.IsDdr4();
    const u16 drive = std::clamp(CpuOhms(OptDriveOffsets), 35, 65);
    const u16 equalization = std::clamp(2 * CpuOhms(OptTxEqualization), 100, 700);
    const u16 termination = ddr4 ? std::clamp(TerminationOhms(TerminationOf::AllRanks), 100, 500) : NoTermination;
    const u16 inputs[] = {SlewPs(), drive, equalization, termination, ConstantInputs[0], ConstantInputs[1]};

    const u32 key = PowerModelKey::Of(context_.Outputs.DdrType, context_.Outputs.DataRate, DramWriteOhms());
    return EvalPowerModel(FindPowerModel(WritePowerModels, key), std::span(inputs).first(ddr4 ? 6 : 4));
  }

  u16 Read() const {
    const u16 own = std::clamp(CpuOhms(OptOdtOffsets), 60, 500);
    const u16 others = std::clamp(TerminationOhms(TerminationOf::OtherRanks), 60, 500);
    const u16 inputs[] = {own, others, ConstantInputs[0], ConstantInputs[1]};

    const u32 key = PowerModelKey::Of(DdrTechnology::Ddr4, ReadModelRate, DramOhms(OptDramDrive));
    return BiasPower() + EvalPowerModel(FindPowerModel(ReadPowerModels, key), inputs);
  }

 private:
  std::optional<i8> Tried(OptSettingCode code) const {
    const auto found = std::ranges::find(trial_.Settings, code, &SettingValue::Code);
    return found != trial_.Settings.end() ? std::optional(found->Value) : std::nullopt;
  }

  i32 CpuOhms(OptSettingCode code) const {
    const std::optional<i8> offset = Tried(code);
    return GetCpuImpedance(context_, lane_, rank_, code,
                           offset ? ImpedanceTrial{offset, trial_.CompCode} : ImpedanceTrial{});
  }

  u16 DramOhms(OptSettingCode code) const {
    return GetDramImpedance(context_, lane_.Channel, rank_, code, Tried(code));
  }

  i32 TerminationOhms(TerminationOf which) const {
    return GetEffectiveTermination(context_, lane_.Channel, rank_, which);
  }

  u16 DramWriteOhms() const {
    const u16 rttWr = DramOhms(OptDramRttWr);
    if (rttWr == OhmsOff) return 0;
    return rttWr != 0 ? rttWr : DramOhms(OptDramRttNom);
  }

  // The length of a delay cell. Each step of the lane's offset changes it by 5 %.
  u16 SlewPs() const {
    const u32 target = CompTargetsB::DataSlew.Get(context_.RegisterCache->CompTargetsB);
    const i32 cells = (SlewTarget::CellsLessOne.Get(target) + 1) * (SlewTarget::Fine.IsSet(target) ? 1 : 2);
    const u32 offsets = context_.Channel(lane_.Channel).CompOffsets[lane_.Byte];
    const i32 offset = Tried(OptDataSlewOffset).value_or(LaneCompOffset::Slew.GetSigned(offsets));

    i32 percent = 100;
    for (i32 steps = std::max(offset, -offset); steps > 0; --steps) percent = percent * (offset > 0 ? 105 : 95) / 100;
    return std::clamp(DivideRounded(context_.Outputs.PeriodPs, cells) * percent / 100, 10, 100);
  }

  u32 BiasPower() const {
    const u32 vddqMv = context_.Inputs.VddqLimitMv;
    const ReceiverBias bias = vddqMv < 900 ? LowVddqBias : context_.IsDdr3() ? Ddr3Bias : UsualBias;
    const u32 path = context_.ChannelCache(lane_.Channel).LaneReceivePath[lane_.Byte];
    const u32 setting = std::clamp<i32>(Tried(OptRxControl6C).value_or(LaneReceivePath::Setting10.Get(path)), 0, 15);

    const u32 atReference = bias.FromVdd * context_.VddMv() / 100 + bias.FromVddq * vddqMv / 100;
    return atReference * (setting + 1) / (bias.Setting + 1) / 1000 * 10;
  }

  MemInitContext& context_;
  Lane lane_;
  u8 rank_;
  const PowerTrial& trial_;
};

u32 Saving(u32 before, u32 after) { return before > after ? (before - after) * 256 / before : 0; }

}  // namespace

IoPowerEstimate EstimateIoPower(MemInitContext& context, Lane lane, u8 rank, const PowerTrial& trial) {
  const LanePower power(context, lane, rank, trial);
  const u16 write = power.Write();
  return {.Read = power.Read(), .Write = write};
}

void AverageIoPower(MemInitContext& context) {
  u32 read = 0;
  u32 write = 0;
  u32 ranks = 0;
  for (auto [channel, rank] : PopulatedRanks(context)) {
    for (u8 byte : ByteLanes(context)) {
      const IoPowerEstimate lane = EstimateIoPower(context, {channel, byte}, rank);
      read += lane.Read;
      write += lane.Write;
    }
    ++ranks;
  }
  ranks = std::max(ranks, 1u);
  IoPowerRecord& record = context.Outputs.IoPower;
  (record.FirstDone ? record.Second : record.First) = {static_cast<u16>(read / ranks), static_cast<u16>(write / ranks)};
}

MemInitStatus PowerSavingReportStep(MemInitContext& context) {
  AverageIoPower(context);
  IoPowerRecord& record = context.Outputs.IoPower;
  if (!std::exchange(record.FirstDone, true)) return MemStatusSuccess;

  const u32 writeSaving = Saving(record.First.Write, record.Second.Write);
  McWrite<IoPowerSavings>(context, IoPowerSavings::Read(Saving(record.First.Read, record.Second.Read)) |
                                       IoPowerSavings::Write(writeSaving) | IoPowerSavings::WriteAgain(writeSaving));
  return MemStatusSuccess;
}

}  // namespace vey::mem
