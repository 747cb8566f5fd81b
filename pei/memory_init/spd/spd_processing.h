// From the SPD images to the DIMMs, ranks and timings that the other steps work with.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// A DIMM that cannot be used is left out. Fails when none remains, or for a registered DIMM, mixed technologies or
// LPDDR3 wiring maps that make no sense.
MemInitStatus SpdProcessingStep(MemInitContext& context);

// Soldered LPDDR3 has one SPD image for all its sources: asks the devices who made them, and patches the image.
void FixLpddr3MakerIds(MemInitContext& context);

}  // namespace vey::mem
