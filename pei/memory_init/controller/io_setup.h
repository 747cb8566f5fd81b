// The starting state of the DDR IO and the controller.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Fails with MemStatusBadParameter for a DIMM voltage that the IO cannot work with, or when the clock does not change.
MemInitStatus DdrIoSetupStep(MemInitContext& context);

MemInitStatus Ddr4RttWrByteSettingStep(MemInitContext& context);

}  // namespace vey::mem
