// Where DRAM lies in the physical address space, and what is set aside at its top:
//
//   0 .. low DRAM | GDXC | PRMRR | DPR | TSEG | GTT | graphics | TOLUD .. MMIO .. 4 GB .. DRAM | remap window | TOUUD
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

MemInitStatus ReservedRangeSizesStep(MemInitContext& context);

// The fastest LPDDR3 parts park their termination differently in power-down.
inline bool IsHighSpeedMobile(const MemInitContext& context) {
  return context.Inputs.LateMobileStepping && context.Outputs.DataRate >= 2133;
}

// MemStatusFailure, with no register written, for sizes that cannot be laid out.
MemInitStatus MemoryMapStep(MemInitContext& context);

bool IsNonDramAddress(const MemInitContext& context, u64 address);

// Also hands the PRMRR to the processor.
void LockMemoryMap(MemInitContext& context);

}  // namespace vey::mem
