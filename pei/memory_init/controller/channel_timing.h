// The timings by which the controller schedules DRAM commands.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// For every populated channel, from the selected profile.
void ProgramChannelTimings(MemInitContext& context);
void ProgramRefreshTimings(MemInitContext& context);
void ProgramSchedulerConfig(MemInitContext& context);

inline constexpr u8 MaxIoLatency = 15;
inline constexpr u8 MaxRoundTrip = 127;

// From the channel's trained values.
void ProgramIoLatency(MemInitContext& context, u8 channel);
void ProgramRoundTrip(MemInitContext& context, u8 channel);

// Tells the controller what MR2 of a DIMM holds, and whether the DIMM refreshes itself at the faster rate.
void ProgramMr2Shadow(MemInitContext& context, u8 channel, u8 dimm, u16 mr2);

// The exit time from power-down, in clocks. `commandRate` is 1, 2 or 3 for 1N to 3N.
u8 GetTxpCycles(DdrTechnology technology, u32 dataRate, u8 commandRate);

}  // namespace vey::mem
