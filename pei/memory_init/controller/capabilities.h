// What the processor is fused for.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Does not return when it has changed a setting: the platform is reset.
MemInitStatus MailboxDdrSettingsStep(MemInitContext& context);

// Sets FreqLimit, TckMin and RefClk from the fuses, the profile and the pass.
void DeriveFrequencyLimits(MemInitContext& context);

// MemStatusDdrTypeNotAllowed, or MemStatusUnsupportedModule for a DIMM without ECC on a part that demands it.
MemInitStatus CapabilityCheckStep(MemInitContext& context);

}  // namespace vey::mem
