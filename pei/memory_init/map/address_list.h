// Up to four DRAM addresses that the controller is given when it enters normal mode.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// From the policy's list, or at random. The choice is saved with the training data.
void SelectAddressList(MemInitContext& context);

void ProgramAddressList(MemInitContext& context);

}  // namespace vey::mem
