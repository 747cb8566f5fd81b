// The HOBs that tell later phases what memory init has found. One that cannot be created is left out.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Creates MemInitPlatformDataHob, whose data serve as the pool until BuildResultHobs fills them.
void InitMemInitPool(MemInitContext& context, const MemoryConfig& config);

void BuildResultHobs(const MemInitContext& context);

}  // namespace vey::mem
