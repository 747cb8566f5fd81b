// The fields of each lane's receive path that follow from its trained delays.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// From the receive enables: when the receiver wakes and for how long.
void UpdateByteReceiveTiming(MemInitContext& context);

// From the read strobe delays.
void UpdateByteStrobeTiming(MemInitContext& context);

}  // namespace vey::mem
