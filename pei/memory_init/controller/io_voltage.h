// The settings of the DDR IO that follow from the DIMM voltage.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The supply of the IO's own logic. The DIMM voltage must lie above it.
inline constexpr u32 IoSupplyMv = 950;

inline bool IsHighVdd(const MemInitContext& context) { return context.VddMv() > 1350; }

void ProgramLaneVoltageControls(MemInitContext& context);
void ProgramCompThresholds(MemInitContext& context);
void ProgramVddCode(MemInitContext& context);

// Mobile processors only. It depends on the terminations, and ends with a comp cycle, whose status it returns.
MemInitStatus ProgramCompTarget(MemInitContext& context);

// The two table steps whose sum lies nearest the target, three bits each.
u8 PickCompCodePair(u16 target);

}  // namespace vey::mem
