// The steps that choose the processor's drive, termination, slew and equalization, and the DRAM's drive. Those that
// centre the eyes again afterwards return the status of that.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Writes
MemInitStatus TxEqDriveGuardedStep(MemInitContext& context);  // early, with a short test and relaxed read spacing
MemInitStatus TxEqDriveStep(MemInitContext& context);
MemInitStatus DriveHalvesStep(MemInitContext& context);
MemInitStatus WriteOffsetStep(MemInitContext& context);  // the slew

// Reads
MemInitStatus DramDriveStrengthStep(MemInitContext& context);
MemInitStatus RxCompOffsetStep(MemInitContext& context);  // the termination
MemInitStatus RxEqualizationStep(MemInitContext& context);
MemInitStatus RxByteSettingsStep(MemInitContext& context);  // the receiver's bias

// Commands
MemInitStatus CommandDriveOptimizationStep(MemInitContext& context);
MemInitStatus CommandSlewOptimizationStep(MemInitContext& context);

}  // namespace vey::mem
