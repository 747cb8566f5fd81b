// Hands the memory over to the PEI core.
#pragma once

#include "pei/memory_init/flow/input_builder.h"

namespace vey::mem {

// Describes all DRAM in resource HOBs, and installs the permanent PEI memory at the top of low memory.
// OutOfResources when that does not fit or the SMRAM HOB cannot be built; DeviceError when it fails its test.
Status InstallMemoryAndHobs(const MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode);

}  // namespace vey::mem
