// Which kind of boot this is, and what the chipset remembers of the last one.
#pragma once

#include "pei/memory_init/flow/input_builder.h"

namespace vey::mem {

struct BootModes {
  MemInitBootMode Initial;  // what the platform's state suggests
  MemInitBootMode Chosen;   // what the saved data allow
};

// Unless the choice is cold, the saved data are then in the context. NotFound for an S3 resume that cannot use them:
// training again would destroy the sleeping system.
Result<BootModes> ChooseBootMode(MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode);

// Whether the next warm reset may count on the DRAM being in working order.
void MarkDramInitialized(MemInitContext& context, bool initialized);

}  // namespace vey::mem
