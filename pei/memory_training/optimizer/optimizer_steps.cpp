#include "pei/memory_training/optimizer/optimizer_steps.h"

#include <algorithm>

#include "base/result.h"
#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_training/command/command_centering.h"
#include "pei/memory_training/command/command_steps.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/optimizer/engine.h"
#include "pei/memory_training/optimizer/recentering.h"

namespace vey::mem {
namespace {

constexpr WeightedMargin DriveHalvesMargins[] = {{MarginWriteVref, 1},
                                                 {.Code = MarginWriteTiming, .Weight = 1, .Capped = true}};
constexpr WeightedMargin BiasMargins[] = {{MarginReadVref, 1}, {MarginReadTiming, 2}, {MarginReceiveEnable, 1}};
constexpr WeightedMargin CommandMargins[] = {{MarginCommandVref, 1}, {MarginCommandTiming, 2}};

bool SavesPower(const MemInitContext& context) { return !context.Inputs.DesktopCpu; }

void OptimizeTxEqAndDrive(MemInitContext& context, u8 loopExponent) {
  OptimizeSettings(context, {.Setting = OptTxEqualization,
                             .SecondSetting = OptDriveOffsets,
                             .Order = GridCheckerOdd,
                             .Margins = WriteMargins,
                             .SavePower = SavesPower(context),
                             .LoopExponent = loopExponent});
}

// Neither half's code with its offset may leave the field.
SettingRange UsableOdtOffsets(MemInitContext& context) {
  const u32 codes = McRead<OdtCompCodes>(context);
  const auto [lower, higher] = std::minmax<i32>(
      {static_cast<i32>(OdtCompCodes::Up.Get(codes)), static_cast<i32>(OdtCompCodes::Down.Get(codes))});
  SettingRange range = GetSettingRange(context, OptOdtOffsets);
  range.Min = std::max<i32>(range.Min, -lower);
  range.Max = std::min<i32>(range.Max, OdtCompCodes::Up.Max - higher);
  return range;
}

// Where compensation can reach no target at all, the two searches below keep the whole range.
SettingRange UsableCommandDrives(MemInitContext& context) {
  const SettingRange whole = GetSettingRange(context, OptCmdDrive);
  const auto usable = [&](i8 target) {
    return IsUsableCompCode(SetCompTarget(context, CompCmdDrive, target, Store::No));
  };

  SettingRange range = whole;
  while (range.Min <= whole.Max && !usable(range.Min)) ++range.Min;
  while (range.Max >= range.Min && !usable(range.Max)) --range.Max;
  McWrite<CompTargetsA>(context, context.RegisterCache->CompTargetsA);
  return range.Min <= range.Max ? range : whole;
}

// The code falls as the cells grow in number.
SettingRange UsableCommandSlews(MemInitContext& context) {
  constexpr u8 HighestCode = 61;
  constexpr u8 LowestCode = 2;
  const SettingRange whole = GetSettingRange(context, OptCmdSlew);
  const auto codeFor = [&](i8 cells) {
    return SetCompTarget(context, CompCmdSlew, EncodeSlewValue(context, cells), Store::No);
  };

  i8 cells = whole.Min;
  u8 code = codeFor(cells);
  while (code > HighestCode && cells < whole.Max) code = codeFor(++cells);
  const i8 fewest = code > HighestCode ? whole.Min : cells;
  while (code > LowestCode && cells < whole.Max) code = codeFor(++cells);

  McWrite<CompTargetsB>(context, context.RegisterCache->CompTargetsB);
  RunCompCycle(context);
  return {fewest, cells};
}

MemInitStatus RecenterCommandBus(MemInitContext& context) {
  const OwnTest test{.ChannelMask = context.Outputs.ValidChannelMask, .LoopExponent = 10};
  RETURN_IF_ERROR(CenterCommandGroups(context, Store::Yes, test));
  return CenterCommandVref(context);
}

}  // namespace

MemInitStatus TxEqDriveGuardedStep(MemInitContext& context) {
  constexpr u8 LoopExponent = 13;
  const RelaxedReadGaps relaxed(context);
  OptimizeTxEqAndDrive(context, LoopExponent);
  return RecenterWriteEyes(context, LoopExponent);
}

MemInitStatus TxEqDriveStep(MemInitContext& context) {
  OptimizeTxEqAndDrive(context, /*loopExponent=*/16);
  return MemStatusSuccess;
}

MemInitStatus DriveHalvesStep(MemInitContext& context) {
  OptimizeSettings(context, {.Setting = OptDriveCoarseLow,
                             .SecondSetting = OptDriveCoarseHigh,
                             .Order = GridCheckerOdd,
                             .Margins = DriveHalvesMargins,
                             .LoopExponent = 16});
  WriteVrefCentering(context);
  return MemStatusSuccess;
}

MemInitStatus WriteOffsetStep(MemInitContext& context) {
  OptimizeSettings(context,
                   {.Setting = OptDataSlewOffset, .Order = GridFirstOff, .Margins = WriteMargins, .LoopExponent = 15});
  return MemStatusSuccess;
}

MemInitStatus DramDriveStrengthStep(MemInitContext& context) {
  OptimizeSettings(context, {.Setting = OptDramDrive,
                             .Range = context.IsDdr4() ? SettingRange{0, 1} : SettingRange{0, 2},
                             .Order = GridReverse,
                             .Margins = ReadMargins,
                             .SavePower = SavesPower(context),
                             .LoopExponent = 15});
  return MemStatusSuccess;
}

MemInitStatus RxCompOffsetStep(MemInitContext& context) {
  Optimization request = CpuTerminationOptimization(context, /*loopExponent=*/17);
  request.Range = UsableOdtOffsets(context);
  OptimizeSettings(context, request);
  return RecenterReadEyes(context);
}

MemInitStatus RxEqualizationStep(MemInitContext& context) {
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    OptimizeSettings(
        context, {.Setting = OptRxEqualization, .Margins = ReadMargins, .LoopExponent = 15, .RankMask = MaskOf(rank)});
  }
  return MemStatusSuccess;
}

MemInitStatus RxByteSettingsStep(MemInitContext& context) {
  OptimizeSettings(context, {.Setting = OptRxControl6C,
                             .SecondSetting = OptRxControl70,
                             .Margins = BiasMargins,
                             .SavePower = SavesPower(context),
                             .Guard = 1,
                             .LoopExponent = 15});
  return RecenterReadTiming(context, BothChannelsMask);
}

MemInitStatus CommandDriveOptimizationStep(MemInitContext& context) {
  OptimizeSettings(context, {.Setting = OptCmdDrive,
                             .SecondSetting = OptCmdControl30,
                             .Range = UsableCommandDrives(context),
                             .Order = GridCheckerOdd,
                             .Margins = CommandMargins,
                             .LoopExponent = 12});
  return RecenterCommandBus(context);
}

MemInitStatus CommandSlewOptimizationStep(MemInitContext& context) {
  OptimizeSettings(
      context,
      {.Setting = OptCmdSlew, .Range = UsableCommandSlews(context), .Margins = CommandMargins, .LoopExponent = 14});
  return RecenterCommandBus(context);
}

}  // namespace vey::mem
