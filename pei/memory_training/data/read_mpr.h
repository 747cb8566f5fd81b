#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Centres each byte's read strobe on the DRAM's fixed pattern. MemStatusEmptyWindow when a byte never reads it at two
// neighbouring delays.
MemInitStatus ReadMprTraining(MemInitContext& context);

MemInitStatus ReadMprTrainingStep(MemInitContext& context);

}  // namespace vey::mem
