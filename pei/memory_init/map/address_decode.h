// Tells the controller how the populated channels and DIMMs share the addresses.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The sum over the channel's present DIMMs; 0 when it is not populated.
u32 FittedSizeMb(const MemInitContext& context, u8 channel);

// Only channels of equal size can be stacked: otherwise this turns the option off for the rest of the boot.
void ProgramChannelDecode(MemInitContext& context);

void ProgramDimmDecode(MemInitContext& context, u8 channel);

}  // namespace vey::mem
