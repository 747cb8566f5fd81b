#pragma once

#include "pei/memory_init/flow/step_table.h"

namespace vey::mem {

inline constexpr u16 MemInitPostCodeBase = 0xDD00;

// Walks the table once or twice, and stops at the first step that fails. Fails too when no step ran at all.
MemInitStatus RunMemInitSteps(MemInitContext& context, std::span<const MemInitStepEntry> table = MemInitStepTable);

}  // namespace vey::mem
