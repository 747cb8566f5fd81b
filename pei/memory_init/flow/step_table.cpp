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
    {nullptr /* SenseAmpOffsetStep */, 0xDD29, MemStepSenseAmpOffset, Cold},
    {nullptr /* ReadVrefSweepMprStep */, 0xDD4C, MemStepReadVrefSweepMpr, Cold},
    {nullptr /* EarlyClockTraining */, 0xDD28, MemStepEarlyCommandTraining, Cold},
    {Lpddr3ModeRegisterInit, 0xDD25, MemStepLpddr3ModeRegisterInit, Cold},
    {nullptr /* TrainReceiveEnable */, 0xDD2B, MemStepReceiveEnable, Cold},
    {nullptr /* ReadMprTrainingStep */, 0xDD2A, MemStepReadMprTraining, Cold},
    {Lpddr3WriteLatencySetBStep, 0xDD2D, MemStepLpddr3WriteLatencySetB, Cold},
    {nullptr /* WriteLevelingStep */, 0xDD2C, MemStepWriteLeveling, Cold},
    {nullptr /* WriteVrefSweepStep */, 0xDD31, MemStepWriteVrefSweep, Cold},
    {nullptr /* TxEqDriveGuardedStep */, 0xDD11, MemStepTxEqDriveGuarded, Cold},
    {nullptr /* WriteTimingCentering1DStep */, 0xDD2E, MemStepWriteTimingCentering1D, Cold},
    {nullptr /* WriteVrefCentering1DStep */, 0xDD4B, MemStepWriteVrefCentering1D, Cold},
    {nullptr /* ReadVrefSweepStep */, 0xDD34, MemStepReadVrefSweep, Cold},
    {nullptr /* ReadTimingCentering1DStep */, 0xDD2F, MemStepReadTimingCentering1D, Cold},
    {nullptr /* CenterCommandVref */, 0xDD3A, MemStepCommandVrefEarly, Cold},
    {nullptr /* CommandRateStep */, 0xDD3D, MemStepCommandRate, Cold},
    {nullptr /* LateCommandTraining */, 0xDD3E, MemStepLateCommandTraining, Cold},
    {nullptr /* CenterCommandVref */, 0xDD3A, MemStepCommandVref, Cold},
    {nullptr /* CommandDriveOptimizationStep */, 0xDD4F, MemStepCommandDriveOptimization, Cold},
    {nullptr /* CommandSlewOptimizationStep */, 0xDD4E, MemStepCommandSlewOptimization, Cold},
    {nullptr /* NormalizeCommandPis */, 0xDD53, MemStepCommandPiNormalize, Cold},
    {nullptr /* PowerSavingReportStep */, 0xDD49, MemStepIoPowerReport, Cold},
    {nullptr /* DramDriveStrengthStep */, 0xDD46, MemStepDramDriveStrength, Cold},
    {nullptr /* DramTerminationStep */, 0xDD30, MemStepDramTermination, Cold},
    {nullptr /* TxEqDriveStep */, 0xDD32, MemStepTxEqDrive, Cold},
    {nullptr /* DriveHalvesStep */, 0xDD32, MemStepDriveHalves, Cold},
    {nullptr /* RxCompOffsetStep */, 0xDD35, MemStepRxCompOffset, Cold},
    {nullptr /* WriteOffsetStep */, 0xDD45, MemStepWriteDriveOffset, Cold},
    {nullptr /* RxEqualizationStep */, 0xDD36, MemStepRxEqualization, Cold},
    {nullptr /* RxByteSettingsStep */, 0xDD37, MemStepRxByteSettings, Cold},
    {nullptr /* CompBalanceStep */, 0xDD41, MemStepCompBalance, Cold},
    {DimmQuirkStep, 0xDD4D, MemStepDimmQuirk, Cold},
    {nullptr /* OptimizeRoundTrip */, 0xDD3F, MemStepRoundTripOptimization, Cold},
    {nullptr /* TurnaroundStep */, 0xDD40, MemStepTurnaroundOptimization, Cold},
    {nullptr /* WriteVrefCentering */, 0xDD3B, MemStepWriteVrefCentering3Point, Cold},
    {nullptr /* PerBitDeskewStep */, 0xDD3C, MemStepPerBitDeskew, Cold},
    {nullptr /* WriteTimingCentering2DStep */, 0xDD38, MemStepWriteTimingCentering2D, Cold},
    {nullptr /* ReadTimingCentering2DStep */, 0xDD39, MemStepReadTimingCentering2D, Cold},
    {nullptr /* RecenterReceiveEnable */, 0xDD47, MemStepReceiveEnableRecenter, Cold},
    {nullptr /* MarginCheckStep */, 0xDD58, MemStepMarginCheck, Cold, BothPasses, 1},
    {nullptr /* RankMarginReportStep */, 0xDD44, MemStepRankMarginReport, Cold},
    {nullptr /* PowerSavingReportStep */, 0xDD49, MemStepIoPowerReport, Cold},
    {MrShadowRegistersStep, 0xDD48, MemStepMrShadowRegisters, Cold},
    {ActivateCountMitigationStep, 0xDD51, MemStepActivateCountMitigation, Cold},
    {McFinalizeStep, 0xDD50, MemStepMcFinalize, Cold},
    {SaveDataStep, 0xDD42, MemStepSaveData, Cold},
    {RestoreMcRegistersStep, 0xDD43, MemStepRestoreMcRegisters, Fast | Warm | S3},
    {JedecInitSequence, 0xDD26, MemStepJedecInit, Fast},
    {nullptr /* ResumeChannelRestoreStep */, 0xDD70, MemStepResumeChannelRestore, Warm | S3},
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
