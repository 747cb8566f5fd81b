#include "pei/memory_init/step_gate.h"

namespace vey::mem {
namespace {

bool IsStepWanted(const MemInitContext& context, MemInitStepId step) {
  const MemoryConfig& config = context.Config();
  const TrainingEnables enables = config.TrainingEnables;
  const bool ddr4 = context.IsDdr4();
  const bool lpddr3 = context.IsLpddr3();
  const bool desktop = context.Inputs.DesktopCpu;
  const bool fastLpddr3 = lpddr3 && context.Inputs.MobileCpu && context.Outputs.DataRate >= 2133;

  switch (step) {
    case MemStepSenseAmpOffset: return enables.SenseAmpOffset;
    case MemStepReadVrefSweepMpr: return enables.ReadVrefSweepMpr && ddr4;
    case MemStepEarlyCommandTraining: return lpddr3 || (context.IsDdr3() && enables.EarlyCommand);
    case MemStepLpddr3ModeRegisterInit: return lpddr3;
    case MemStepReceiveEnable: return enables.ReceiveEnable;
    case MemStepReadMprTraining: return enables.ReadMpr;
    case MemStepLpddr3WriteLatencySetB: return lpddr3 && config.Flags2.WriteLatencySetB;
    case MemStepWriteLeveling: return enables.WriteLeveling;
    case MemStepWriteVrefSweep: return enables.WriteVrefSweep && (ddr4 || fastLpddr3);
    case MemStepTxEqDriveGuarded: return config.FeatureBits.TxEqDriveGuarded && fastLpddr3;
    case MemStepWriteTimingCentering1D: return enables.WriteTiming1D;
    case MemStepWriteVrefCentering1D: return enables.WriteVref1D && ddr4;
    case MemStepReadVrefSweep: return enables.ReadVrefSweep && ddr4;
    case MemStepReadTimingCentering1D: return enables.ReadTiming1D;
    case MemStepCommandVrefEarly: return enables.CommandVref && lpddr3;
    case MemStepCommandRate: return !lpddr3;
    case MemStepLateCommandTraining: return enables.LateCommand;
    case MemStepCommandVref: return enables.CommandVref;
    case MemStepCommandDriveOptimization: return config.FeatureBits.CommandDrive && ddr4 && desktop;
    case MemStepCommandSlewOptimization: return config.FeatureBits.CommandSlew && ddr4 && desktop;
    case MemStepCommandPiNormalize: return config.FeatureBits.CommandPiNormalize;
    case MemStepDramDriveStrength: return enables.DramDriveStrength && !context.IsDdr3();
    case MemStepDramTermination: return enables.DramTermination;
    case MemStepTxEqDrive: return enables.TxEqDrive;
    case MemStepDriveHalves: return enables.DriveHalves && ddr4;
    case MemStepRxCompOffset: return enables.RxCompOffset;
    case MemStepWriteDriveOffset: return enables.WriteDriveOffset;
    case MemStepRxEqualization: return enables.RxEqualization;
    case MemStepRxByteSettings: return enables.RxByteSettings;
    case MemStepDimmQuirk: return ddr4;
    case MemStepRoundTripOptimization: return enables.RoundTrip;
    case MemStepTurnaroundOptimization: return enables.Turnaround && !lpddr3;
    case MemStepWriteVrefCentering3Point: return enables.WriteVref3Point;
    case MemStepPerBitDeskew: return enables.PerBitDeskew;
    case MemStepWriteTimingCentering2D: return enables.WriteTiming2D;
    case MemStepReadTimingCentering2D: return enables.ReadTiming2D;
    case MemStepReceiveEnableRecenter: return enables.ReceiveEnableRecenter && lpddr3;
    case MemStepMarginCheck: return enables.MarginCheck && !desktop;
    case MemStepRankMarginReport: return enables.RankMarginReport;
    case MemStepMemoryTest: return enables.MemoryTest;
    case MemStepMemoryClear: return !context.IsFirstOfTwoPasses();
    case MemStepDualPassTransition: return config.TwoPassMode == TwoPassMode::Both;
    case MemStepUnused26: return ddr4 && context.Inputs.GgcSelector != 0;
    case MemStepUnused52: return enables.Step52;
    default: return true;
  }
}

}  // namespace

bool CheckStepSkip(MemInitContext& context, MemInitStepId step) {
  const bool wanted = IsStepWanted(context, step);
  const bool vetoed = context.Host().HostCheckpoint(&context, std::to_underlying(step), nullptr) != 0;
  return !wanted || vetoed;
}

}  // namespace vey::mem
