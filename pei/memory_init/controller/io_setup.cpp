#include "pei/memory_init/controller/io_setup.h"

#include "pei/include/address_map.h"
#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/io_defaults.h"
#include "pei/memory_init/controller/io_voltage.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/dram/memory_clock.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/map/address_decode.h"
#include "pei/memory_init/step_gate.h"

namespace vey::mem {
namespace {

struct FirmwareVersion : McRegister<0x5034> {};
struct Io3918 : McRegister<0x3918> {};
struct Comp3A20 : McRegister<0x3A20> {
  static constexpr Field<26, 24> Field24{};
};

// Which ranks terminate, in a nibble for each rank that is read or written.
struct OdtMatrix : ChannelRegister<0x4080> {
  static constexpr u32 TwoDimms = 0x11441144;
  static constexpr FieldArray<23, 16> WritesToDimm{};
  static constexpr PerDimm<u8> OwnRanksOfDimm = {0x21, 0x84};
};

struct FixedSetting {
  u32 Offset, Value;
};
constexpr FixedSetting FixedIoSettings[] = {
    {0x3664, 0x80000000}, {0x3824, 0x02000000}, {0x3914, 0x02000000}, {0x3724, 0x02000000}};

void ReadControllerIdentity(MemInitContext& context) {
  context.Outputs.McDeviceId = ReadConfigThroughPorts(context, PciVendorId::Offset) >> 16;
  context.Outputs.McRevisionId = ReadConfigThroughPorts(context, PciRevisionId::Offset);
}

void LimitLatencyGapOfTwoDimms(MemInitContext& context) {
  constexpr i32 MaxClocks = 4;
  for (u8 channel : PopulatedChannels(context)) {
    TimingSet& timings = context.Timings(channel);
    if (context.Channel(channel).PresentDimms == MaxDimms && timings.Cl - timings.Cwl > MaxClocks) {
      timings.Cwl = timings.Cl - MaxClocks;
    }
  }
}

MemInitStatus StartClock(MemInitContext& context) {
  if (!CheckStepSkip(context, MemCheckpointBeforeFrequency)) RETURN_IF_ERROR(SetMemoryFrequency(context));
  CheckStepSkip(context, MemCheckpointAfterFrequency);
  context.Outputs.PeriodPs = context.Outputs.Tck / 2000;
  return MemStatusSuccess;
}

void SelectIoMode(MemInitContext& context) {
  const MemoryConfig& config = context.Config();
  McWrite<IoControl>(context, IoControl::UsualLaneOrder(!config.Flags.AlternateLaneOrder) |
                                  IoControl::IoOption(config.Flags.IoOptionBits) | IoControl::Ddr4(context.IsDdr4()) |
                                  IoControl::Lpddr3(context.IsLpddr3()) |
                                  IoControl::ChipSelectMap(context.IsLpddr3() ? config.LpddrChipSelectMap : 0));
  McWrite<FirmwareVersion>(context, std::byteswap(std::bit_cast<u32>(context.Outputs.MemInitVersion)));
  McRead<Io3918>(context);
}

void SelectCompMode(MemInitContext& context) {
  const bool mobile = context.Inputs.MobileCpu;
  context.RegisterCache->CompControl = CompControl::DesktopDdr4(context.IsDdr4() && !mobile) |
                                       CompControl::Mobile(mobile) | CompControl::ReceiverBias(DefaultReceiverBias) |
                                       CompControl::Bit23(true);
  McWrite<CompControl>(context, context.RegisterCache->CompControl);
}

// A command that lasts two clocks can afford slower edges.
u8 CommandSlewCellPs(const MemInitContext& context) {
  if (context.IsLpddr3()) return 63;
  for (u8 channel : PopulatedChannels(context)) {
    if (context.Timings(channel).NMode == 2) return 89;
  }
  return 53;
}

void SetCompTargets(MemInitContext& context) {
  McWrite<CompCycle>(context, CompCycle::Training(true) | CompCycle::Field1(CompCycle::UsualField1));
  // These reach the register with the first target.
  context.RegisterCache->CompTargetsB = CompTargetsB::HighVdd(IsHighVdd(context)) |
                                        CompTargetsB::LowVdd(context.VddMv() <= 1200) |
                                        CompTargetsB::Field27(context.IsDesktopFamily() ? 0 : 3);
  SetSlewCompTarget(context, CompDataSlew, 59);
  SetSlewCompTarget(context, CompCmdSlew, CommandSlewCellPs(context));
  SetSlewCompTarget(context, CompCtlSlew, 53);
  SetSlewCompTarget(context, CompClkSlew, 53);
  for (CompTargetKind kind : {CompDataOdt, CompDataDrive, CompCmdDrive, CompCtlDrive, CompClkDrive}) {
    SetCompTargetFromResistor(context, kind, context.Inputs.CompTargets[std::to_underlying(kind)]);
  }
  ProgramCompThresholds(context);
}

void FinishIoSettings(MemInitContext& context) {
  using R = IoControl;
  context.RegisterCache->IoControl = With(McRead<R>(context), R::Field0(0x16) | R::Field6(0xC) | R::Bit23(true));
  McWrite<R>(context, context.RegisterCache->IoControl);
  for (u8 channel : Indexes(MaxChannels)) McWrite<Scrambler>(context, channel, 0);
  McUpdate<Comp3A20>(context, Comp3A20::Field24(context.IsDdr3() ? 3 : 6));
  for (const auto& [offset, value] : FixedIoSettings) McWrite32(context, offset, value);
  if (context.Inputs.MobileCpu) ProgramCompTarget(context);
  ConfigureSpecialLanes(context);
  ProgramVddCode(context);
}

void ProgramOdtMatrix(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    u32 ownRanks = 0;
    for (u8 dimm : Indexes(MaxDimms)) {
      if (context.Dimm(channel, dimm).Ranks > 1)
        ownRanks |= OdtMatrix::WritesToDimm[dimm](OdtMatrix::OwnRanksOfDimm[dimm]);
    }
    McWrite<OdtMatrix>(context, channel,
                       context.Channel(channel).PresentDimms == MaxDimms ? OdtMatrix::TwoDimms : ownRanks);
    McUpdate<SchedulerConfig>(context, channel, SchedulerConfig::UseOdtMatrix(true));
  }
}

void ConfigureController(MemInitContext& context) {
  ProgramChannelTimings(context);
  ProgramRefreshTimings(context);
  ProgramSchedulerConfig(context);
  ProgramChannelDecode(context);
  for (u8 channel : PopulatedChannels(context)) ProgramDimmDecode(context, channel);
  if (context.IsDdr4()) ProgramOdtMatrix(context);
}

bool IsEarlyStepping(const MemInitInputs& inputs) {
  return (inputs.CpuFamily == Generation0Mobile && inputs.CpuSteppingCode <= 1) ||
         (inputs.CpuFamily == Generation0Desktop && inputs.CpuSteppingCode == 0);
}

void ApplyEarlySteppingWorkaround(MemInitContext& context) {
  constexpr u32 Rounds = 254;
  const u32 control = DefaultLaneControl(context);
  for (u32 round = 0; round < Rounds; ++round) {
    for (const auto pulse : {LaneControl::Bit7(true), LaneControl::Bit6(true)}) {
      McWrite<LaneControl>(context, AllLanes, With(control, pulse));
      McWrite<LaneControl>(context, AllLanes, control);
    }
    DdrIoReset(context);
  }
}

}  // namespace

[[clang::minsize]] MemInitStatus DdrIoSetupStep(MemInitContext& context) {
  if (context.VddMv() <= IoSupplyMv) return MemStatusBadParameter;
  ReadControllerIdentity(context);
  LimitLatencyGapOfTwoDimms(context);
  RETURN_IF_ERROR(StartClock(context));

  SelectIoMode(context);
  EnableRanks(context);
  SetDefaultLaneTimings(context);
  SelectCompMode(context);
  SetDefaultLaneControls(context);
  ProgramLaneVoltageControls(context);
  for (u8 channel : PopulatedChannels(context)) SetDefaultGroups(context, channel);
  SetCompTargets(context);
  FinishIoSettings(context);
  ConfigureController(context);

  // A comp cycle or an IO reset that hangs here is left for the steps that depend on it to report.
  RunCompCycle(context);
  if (IsEarlyStepping(context.Inputs)) ApplyEarlySteppingWorkaround(context);
  return MemStatusSuccess;
}

MemInitStatus Ddr4RttWrByteSettingStep(MemInitContext& context) {
  constexpr Field<10, 9> DynamicTermination{};  // the two low bits of Rtt_WR
  for (auto [channel, rank] : PopulatedRanks(context)) {
    if (!context.IsDdr4() || DynamicTermination.Get(context.ModeRegisters(channel, rank).Mr[Ddr4Mr2::Number]) == 0)
      continue;
    for (u8 byte : Indexes(MaxBytes)) {
      context.Channel(channel).TxEq[rank][byte] = FullTxEqualization;
      UpdateWriteTiming(context, {channel, byte}, rank, WriteField::Equalization, FullTxEqualization);
      u32& receiver = context.ChannelCache(channel).LaneReceiver[byte];
      receiver = With(receiver, LaneReceiver::Bit23(!context.Inputs.MobileCpu));
      McWrite<LaneReceiver>(context, {channel, byte}, receiver);
    }
  }
  SetupTestPatterns(context);
  return MemStatusSuccess;
}

}  // namespace vey::mem
