// A command timing is only trusted when it also works with the command Vref off its trained level.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Runs the selected test with the Vref moved down, then up, and returns the channels that fail.
u8 RunTestAtVrefCorners(MemInitContext& context, u8 channelMask);

// The test leaves the Vref moved.
void RestoreCommandVref(MemInitContext& context);

}  // namespace vey::mem
