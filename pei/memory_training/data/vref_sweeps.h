// Finds each channel's Vref by trying a range of them: the best one gives the widest timing window.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The read Vref, judged on the DRAM's fixed pattern or on written data.
MemInitStatus ReadVrefSweepMprStep(MemInitContext& context);
MemInitStatus ReadVrefSweepStep(MemInitContext& context);

// The write Vref, one DIMM after the other.
MemInitStatus WriteVrefSweepStep(MemInitContext& context);

}  // namespace vey::mem
