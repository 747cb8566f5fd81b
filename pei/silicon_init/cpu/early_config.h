// Settings that the processor takes only at a reset.
#pragma once

#include "pei/include/config_block.h"

namespace vey {

// Ordered by depth: of several reasons, the deepest counts.
enum class CpuReset : u8 { None = 0, Warm = 1, Cold = 3 };

// Unsupported for any but Warm and Cold.
Status CpuResetRequest(CpuReset reset);

// Brings the straps into line with the policy, resets if anything had to change, and locks them.
void CpuEarlyConfig(ConfigBlockTable& table);

}  // namespace vey
