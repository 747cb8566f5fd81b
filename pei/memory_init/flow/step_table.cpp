#include "pei/memory_init/flow/step_table.h"

#include "pei/memory_init/controller/capabilities.h"
#include "pei/memory_init/controller/finalize.h"
#include "pei/memory_init/controller/io_setup.h"
#include "pei/memory_init/controller/mr_shadows.h"
#include "pei/memory_init/controller/row_protection.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/dram/memory_clear.h"
#include "pei/memory_init/flow/saved_data.h"
#include "pei/memory_init/flow/saved_registers.h"
#include "pei/memory_init/map/memory_map.h"
#include "pei/memory_init/spd/spd_processing.h"
#include "pei/memory_training/command/command_steps.h"
#include "pei/memory_training/command/early_clock.h"
#include "pei/memory_training/data/latency_steps.h"
#include "pei/memory_training/data/margin_check.h"
#include "pei/memory_training/data/margin_report.h"
#include "pei/memory_training/data/read_mpr.h"
#include "pei/memory_training/data/read_vref_centering.h"
#include "pei/memory_training/data/receive_enable.h"
#include "pei/memory_training/data/resume.h"
#include "pei/memory_training/data/sense_amp.h"
#include "pei/memory_training/data/timing_steps.h"
#include "pei/memory_training/data/vref_sweeps.h"
#include "pei/memory_training/data/write_leveling.h"
#include "pei/memory_training/data/write_vref_centering.h"
#include "pei/memory_training/optimizer/comp_balance.h"
#include "pei/memory_training/optimizer/dram_termination.h"
#include "pei/memory_training/optimizer/io_power.h"
#include "pei/memory_training/optimizer/optimizer_steps.h"

namespace vey::mem {
namespace {

using namespace StepFlags;

// Does not return when the ACM has a check to make.
MemInitStatus TxtAcmHookStep(MemInitContext& context) {
  context.Host().TxtAcmCheckHostCall();
  return MemStatusSuccess;
}

constexpr MemInitStepEntry Rows[] = {
    {FastBootCheckStep, 0xDD1B, MemStepFastBootCheck, Fast},
    {RestoreOutputsStep, 0xDD1C, MemStepRestoreOutputs, Fast | Warm | S3},
    {MailboxDdrSettingsStep, 0xDD1E, MemStepMailboxDdrSettings, EveryBoot},
    {SpdProcessingStep, 0xDD20, MemStepSpdProcessing, Cold},
    {ReservedRangeSizesStep, 0xDD21, MemStepReservedRangeSizes, EveryBoot},
    {CapabilityCheckStep, 0xDD22, MemStepCapabilityCheck, EveryBoot},
    {DdrIoSetupStep, 0xDD23, MemStepDdrIoSetup, EveryBoot},
    {MemoryMapStep, 0xDD24, MemStepMemoryMap, EveryBoot},
    {JedecInitSequence, 0xDD26, MemStepJedecInit, Cold},
    {Ddr4RttWrByteSettingStep, 0xDD27, MemStepDdr4RttWrByteSetting, Cold | Fast},
    {SenseAmpOffsetStep, 0xDD29, MemStepSenseAmpOffset, Cold},
    {ReadVrefSweepMprStep, 0xDD4C, MemStepReadVrefSweepMpr, Cold},
    {EarlyClockTraining, 0xDD28, MemStepEarlyCommandTraining, Cold},
    {Lpddr3ModeRegisterInit, 0xDD25, MemStepLpddr3ModeRegisterInit, Cold},
    {TrainReceiveEnable, 0xDD2B, MemStepReceiveEnable, Cold},
    {ReadMprTrainingStep, 0xDD2A, MemStepReadMprTraining, Cold},
    {Lpddr3WriteLatencySetBStep, 0xDD2D, MemStepLpddr3WriteLatencySetB, Cold},
    {WriteLevelingStep, 0xDD2C, MemStepWriteLeveling, Cold},
    {WriteVrefSweepStep, 0xDD31, MemStepWriteVrefSweep, Cold},
    {TxEqDriveGuardedStep, 0xDD11, MemStepTxEqDriveGuarded, Cold},
    {WriteTimingCentering1DStep, 0xDD2E, MemStepWriteTimingCentering1D, Cold},
    {WriteVrefCentering1DStep, 0xDD4B, MemStepWriteVrefCentering1D, Cold},
    {ReadVrefSweepStep, 0xDD34, MemStepReadVrefSweep, Cold},
    {ReadTimingCentering1DStep, 0xDD2F, MemStepReadTimingCentering1D, Cold},
    {CenterCommandVref, 0xDD3A, MemStepCommandVrefEarly, Cold},
    {CommandRateStep, 0xDD3D, MemStepCommandRate, Cold},
    {LateCommandTraining, 0xDD3E, MemStepLateCommandTraining, Cold},
    {CenterCommandVref, 0xDD3A, MemStepCommandVref, Cold},
    {CommandDriveOptimizationStep, 0xDD4F, MemStepCommandDriveOptimization, Cold},
    {CommandSlewOptimizationStep, 0xDD4E, MemStepCommandSlewOptimization, Cold},
    {NormalizeCommandPis, 0xDD53, MemStepCommandPiNormalize, Cold},
    {PowerSavingReportStep, 0xDD49, MemStepIoPowerReport, Cold},
    {DramDriveStrengthStep, 0xDD46, MemStepDramDriveStrength, Cold},
    {DramTerminationStep, 0xDD30, MemStepDramTermination, Cold},
    {TxEqDriveStep, 0xDD32, MemStepTxEqDrive, Cold},
    {DriveHalvesStep, 0xDD32, MemStepDriveHalves, Cold},
    {RxCompOffsetStep, 0xDD35, MemStepRxCompOffset, Cold},
    {WriteOffsetStep, 0xDD45, MemStepWriteDriveOffset, Cold},
    {RxEqualizationStep, 0xDD36, MemStepRxEqualization, Cold},
    {RxByteSettingsStep, 0xDD37, MemStepRxByteSettings, Cold},
    {CompBalanceStep, 0xDD41, MemStepCompBalance, Cold},
    {DimmQuirkStep, 0xDD4D, MemStepDimmQuirk, Cold},
    {OptimizeRoundTrip, 0xDD3F, MemStepRoundTripOptimization, Cold},
    {TurnaroundStep, 0xDD40, MemStepTurnaroundOptimization, Cold},
    {WriteVrefCentering, 0xDD3B, MemStepWriteVrefCentering3Point, Cold},
    {PerBitDeskewStep, 0xDD3C, MemStepPerBitDeskew, Cold},
    {WriteTimingCentering2DStep, 0xDD38, MemStepWriteTimingCentering2D, Cold},
    {ReadTimingCentering2DStep, 0xDD39, MemStepReadTimingCentering2D, Cold},
    {RecenterReceiveEnable, 0xDD47, MemStepReceiveEnableRecenter, Cold},
    {MarginCheckStep, 0xDD58, MemStepMarginCheck, Cold, BothPasses, 1},
    {RankMarginReportStep, 0xDD44, MemStepRankMarginReport, Cold},
    {PowerSavingReportStep, 0xDD49, MemStepIoPowerReport, Cold},
    {MrShadowRegistersStep, 0xDD48, MemStepMrShadowRegisters, Cold},
    {ActivateCountMitigationStep, 0xDD51, MemStepActivateCountMitigation, Cold},
    {McFinalizeStep, 0xDD50, MemStepMcFinalize, Cold},
    {SaveDataStep, 0xDD42, MemStepSaveData, Cold},
    {RestoreMcRegistersStep, 0xDD43, MemStepRestoreMcRegisters, Fast | Warm | S3},
    {JedecInitSequence, 0xDD26, MemStepJedecInit, Fast},
    {ResumeChannelRestoreStep, 0xDD70, MemStepResumeChannelRestore, Warm | S3},
    {PowerStateRestoreStep, 0xDD71, MemStepPowerStateRestore, Fast | Warm | S3},
    {MemoryTestStep, 0xDD5B, MemStepMemoryTest, Cold, LastPassOnly},
    {MemoryClearStep, 0xDD5C, MemStepMemoryClear, Cold | Fast},
    {DimmPowerLimitStep, 0xDD61, MemStepDimmPowerLimits, EveryBoot},
    {DualPassTransitionStep, 0xDD5A, MemStepDualPassTransition, EveryBoot},
    {TxtAcmHookStep, 0xDD60, MemStepTxtAcmHook, Cold | Fast | Warm, LastPassOnly},
    {NormalModeStep, 0xDD5D, MemStepNormalMode, EveryBoot},
};
static_assert(std::size(Rows) == 66);

}  // namespace

constinit const std::span<const MemInitStepEntry> MemInitStepTable = Rows;

}  // namespace vey::mem
