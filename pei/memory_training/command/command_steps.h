// The steps that train the command bus once data can be written and read back. A window that is too narrow gives
// MemStatusCommandTraining where the policy says to stop for that.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Goes from the 3N command rate of early training to that of the profile.
MemInitStatus CommandRateStep(MemInitContext& context);

// Centres the clocks (not on LPDDR3), the command groups and the control signals.
MemInitStatus LateCommandTraining(MemInitContext& context);

MemInitStatus CenterCommandVref(MemInitContext& context);

// Slides all signals of each channel as early as their PIs allow, which shortens the latency.
MemInitStatus NormalizeCommandPis(MemInitContext& context);

}  // namespace vey::mem
