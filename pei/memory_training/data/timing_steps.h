// The steps that centre the read strobe and the write data.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// One sweep of each byte at the trained Vref.
MemInitStatus ReadTimingCentering1DStep(MemInitContext& context);
MemInitStatus WriteTimingCentering1DStep(MemInitContext& context);

// First each bit, then each byte over the height of its eye.
MemInitStatus ReadTimingCentering2DStep(MemInitContext& context);
MemInitStatus WriteTimingCentering2DStep(MemInitContext& context);

}  // namespace vey::mem
