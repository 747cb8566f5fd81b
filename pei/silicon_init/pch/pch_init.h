// The PCH's step of the policy callback.
#pragma once

#include "pei/include/config_block.h"

namespace vey {

// Work whose config block is missing is left out.
void PchPreMemInitMain(ConfigBlockTable& table);

}  // namespace vey
