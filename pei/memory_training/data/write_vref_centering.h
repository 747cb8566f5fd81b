#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// From one sweep at the trained write timing. MemStatusUnsupportedModule on DDR3.
MemInitStatus WriteVrefCentering1DStep(MemInitContext& context);

// From the windows at three write timings, so that the Vref suits the whole eye.
MemInitStatus WriteVrefCentering(MemInitContext& context);

}  // namespace vey::mem
