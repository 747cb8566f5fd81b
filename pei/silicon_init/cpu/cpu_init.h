// The processor's step of the policy callback.
#pragma once

#include "pei/include/config_block.h"

namespace vey {

// May end in a reset, when straps or limits had to change.
void CpuPreMemInitMain(ConfigBlockTable& table);

}  // namespace vey
