// Where DRAM lies in the physical address space, and what is set aside at its top:
//
//   0 .. low DRAM | GDXC | PRMRR | DPR | TSEG | GTT | graphics | TOLUD .. MMIO .. 4 GB .. DRAM | remap window | TOUUD
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

MemInitStatus ReservedRangeSizesStep(MemInitContext& context);

// MemStatusFailure, with no register written, for sizes that cannot be laid out.
MemInitStatus MemoryMapStep(MemInitContext& context);

bool IsNonDramAddress(const MemInitContext& context, u64 address);

// Also hands the PRMRR to the processor.
void LockMemoryMap(MemInitContext& context);

}  // namespace vey::mem
