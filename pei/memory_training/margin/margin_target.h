// How much margin is enough.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The columns of MarginLimitTable.
enum class TargetColumn : u8 { Good, Ample, Minimum };

// In tenths of a step; 0 for a code that has no target.
u16 GetMarginTarget(const MemInitContext& context, MarginCode code, TargetColumn column);

}  // namespace vey::mem
