#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Sets the option bit of every byte lane and command group, when the policy asks for it.
void SetIoOptionBits(MemInitContext& context);

}  // namespace vey::mem
