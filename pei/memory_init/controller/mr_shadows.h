// The controller's own copies of the DRAM mode registers.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

MemInitStatus MrShadowRegistersStep(MemInitContext& context);

}  // namespace vey::mem
