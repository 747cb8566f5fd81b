// Up to four DRAM addresses that the controller is given when it enters normal mode.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// From the policy's list, or at random. The choice is saved with the training data.
void SelectAddressList(MemInitContext& context);

// A saved list that this selection could have made: the policy's own addresses, or as many drawn lines as it asks.
bool IsChoosableAddressList(const MemInitContext& context, const RefreshSettings& list);

void ProgramAddressList(MemInitContext& context);

}  // namespace vey::mem
