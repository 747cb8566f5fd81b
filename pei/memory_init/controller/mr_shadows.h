// The controller's own copies of the DRAM mode registers, from which it rewrites them when it changes frequency.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

MemInitStatus MrShadowRegistersStep(MemInitContext& context);

}  // namespace vey::mem
