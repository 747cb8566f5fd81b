#pragma once

#include "pei/include/sa_config.h"
#include "pei/silicon_init/system_agent/pci_resources.h"

namespace vey {

// Sets integrated graphics up and returns the bytes of its memory BARs, or removes it and clears the sizes in `config`,
// so that memory init sets nothing aside for it.
u32 IgdPreMemInit(GraphicsPreMemConfig& config, DisplayKind display);

}  // namespace vey
