// The PCH's debug interface and its trace hub.
#pragma once

#include "pei/include/config_block.h"

namespace vey {

void PchDebugInterfaceInit(ConfigBlockTable& table);

// Hides the hub, unless a debugger has opened it already.
void PchTraceHubInit();

}  // namespace vey
