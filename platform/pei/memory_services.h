// The services through which memory init reaches the board.
#pragma once

#include "pei/include/memory_host_calls.h"

namespace vey::platform {

extern const MemInitPlatformCalls MemoryServices;

void StartMemoryServices();

}  // namespace vey::platform
