// In MPR mode a DRAM answers every read with a fixed pattern, so reads can be trained before any write works.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// DDR4: the second of the banks that the test alternates between goes to another bank group, but stays at the same
// page of the pattern. Returns the bank map to put back afterwards.
u64 MapBanksForMpr(MemInitContext& context, u8 channel);

// Tells the controller whether a rank is in MPR mode.
void AnnounceMprMode(MemInitContext& context, u8 channel, bool on);

}  // namespace vey::mem
