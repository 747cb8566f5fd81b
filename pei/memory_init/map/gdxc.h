// The GDXC debug unit, which takes two ranges of DRAM.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

inline constexpr u32 GdxcUnitMb = 8;

// Sets GdxcEnabled and the two sizes: those that a debugger has left in the unit, or else the policy's.
void ReadGdxcSizes(MemInitContext& context);

void WriteGdxcRanges(const MemInitContext& context);

// With stacked channels: tells the unit how long read data of each rank of channel 0 take.
void ProgramGdxcLatencies(MemInitContext& context);

}  // namespace vey::mem
