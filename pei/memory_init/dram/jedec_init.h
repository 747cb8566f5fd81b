// Brings the DRAM from reset to a known state.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The first call computes the mode registers. Later ones send the stored values, with what training has changed.
MemInitStatus JedecInitSequence(MemInitContext& context);

// What the first sequence stores for every populated rank, before training moves a termination, a drive strength or
// VrefDQ; nothing is sent.
MemInitStatus ComputeModeRegisters(MemInitContext& context);

// LPDDR3 takes its mode registers only once its command bus is trained.
MemInitStatus Lpddr3ModeRegisterInit(MemInitContext& context);

// Switches to the longer write latencies when every device offers them.
MemInitStatus Lpddr3WriteLatencySetBStep(MemInitContext& context);

}  // namespace vey::mem
