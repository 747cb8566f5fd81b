// The board's own settings for the PCH's SATA and PCIe lanes.
#pragma once

#include "pei/include/config_block.h"

namespace vey {

// A port whose lane belongs to another kind is left alone.
void ConfigureRootPortLanes(ConfigBlockTable& table);

void PcieLaneAnalogInit(ConfigBlockTable& table);

}  // namespace vey
