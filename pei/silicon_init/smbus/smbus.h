#pragma once

#include "pei/include/config_block.h"

namespace vey {

// Starts the host controller and installs Smbus2Ppi. NotFound without SmbusConfig; OutOfResources without pool.
Status SmbusInit(ConfigBlockTable& table);

}  // namespace vey
