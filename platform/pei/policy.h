#pragma once

#include "uefi/pei_services.h"

namespace vey::platform {

// The module that builds the config blocks from the settings and installs SiliconPolicyPpi.
Status PolicyModule(void* fileHandle, const PeiServices** services);

}  // namespace vey::platform
