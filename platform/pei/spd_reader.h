#pragma once

#include "pei/include/memory_host_calls.h"

namespace vey::platform {

// HostReadSpd, over the SMBus PPI. The address is in its 8-bit form. An empty slot leaves the image as it was.
void ReadSpd(MemInitBootMode mode, u8 address, u8* spd, const SpdRange* ddr3, u32 ddr3Size, const SpdRange* ddr4,
             u32 ddr4Size, const SpdRange* lpddr3, u32 lpddr3Size);

}  // namespace vey::platform
