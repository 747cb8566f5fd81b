// The steps by name, and what decides whether one runs.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The platform's checkpoint service sees these numbers.
enum class MemInitStepId : u32 {
  MemStepFastBootCheck = 0,
  MemStepRestoreOutputs = 1,
  MemStepSpdProcessing = 3,
  MemStepMailboxDdrSettings = 4,
  MemStepReservedRangeSizes = 5,
  MemStepCapabilityCheck = 6,
  MemStepDdrIoSetup = 7,
  MemStepMemoryMap = 8,
  MemStepJedecInit = 9,
  MemStepDdr4RttWrByteSetting = 10,
  MemStepEarlyCommandTraining = 12,
  MemStepLpddr3ModeRegisterInit = 13,
  MemStepSenseAmpOffset = 14,
  MemStepReadMprTraining = 15,
  MemStepReceiveEnable = 16,
  MemStepWriteLeveling = 17,
  MemStepLpddr3WriteLatencySetB = 18,
  MemStepWriteTimingCentering1D = 19,
  MemStepWriteVrefCentering1D = 20,
  MemStepWriteVrefSweep = 21,
  MemStepTxEqDriveGuarded = 22,
  MemStepReadVrefSweep = 23,
  MemStepReadVrefSweepMpr = 24,
  MemStepReadTimingCentering1D = 25,
  MemStepUnused26 = 26,
  MemStepDramDriveStrength = 27,
  MemStepDramTermination = 28,
  MemStepTxEqDrive = 29,
  MemStepDriveHalves = 30,
  MemStepWriteDriveOffset = 31,
  MemStepRxCompOffset = 32,
  MemStepRxEqualization = 33,
  MemStepRxByteSettings = 34,
  MemStepCompBalance = 35,
  MemStepIoPowerReport = 36,
  MemStepWriteTimingCentering2D = 37,
  MemStepReadTimingCentering2D = 38,
  MemStepCommandVrefEarly = 39,
  MemStepCommandSlewOptimization = 40,
  MemStepCommandVref = 41,
  MemStepCommandDriveOptimization = 42,
  MemStepWriteVrefCentering3Point = 43,
  MemStepPerBitDeskew = 44,
  MemStepLateCommandTraining = 45,
  MemStepCommandPiNormalize = 46,
  MemStepRoundTripOptimization = 47,
  MemStepTurnaroundOptimization = 48,
  MemStepReceiveEnableRecenter = 49,
  MemStepSaveData = 50,
  MemStepRankMarginReport = 51,
  MemStepUnused52 = 52,
  MemStepRestoreMcRegisters = 53,
  MemStepResumeChannelRestore = 55,
  MemStepPowerStateRestore = 56,
  MemStepTxtAcmHook = 57,
  MemStepMemoryTest = 58,
  MemStepMemoryClear = 59,
  MemStepCommandRate = 60,
  MemStepDimmQuirk = 61,
  MemStepMcFinalize = 62,
  MemStepActivateCountMitigation = 63,
  MemStepDualPassTransition = 64,
  MemStepDimmPowerLimits = 65,
  MemStepNormalMode = 66,
  MemCheckpointBeforeFrequency = 67,
  MemCheckpointAfterFrequency = 68,
  MemCheckpointBeforeFinalize = 70,
  MemCheckpointBeforeEnergy = 71,
  MemStepMarginCheck = 73,
  MemStepMrShadowRegisters = 75,
};
using enum MemInitStepId;

// This step and those numbered above it always run, and the platform is not asked.
inline constexpr MemInitStepId FirstUncheckedStep = MemStepMrShadowRegisters;

// True when the step's own rule or the platform's checkpoint says to skip it. The platform is asked either way.
bool CheckStepSkip(MemInitContext& context, MemInitStepId step);

}  // namespace vey::mem
