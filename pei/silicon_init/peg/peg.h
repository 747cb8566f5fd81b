#pragma once

#include "pei/include/sa_config.h"

namespace vey {

// Trains and equalizes the links of the PCIe graphics ports, switches off the lanes and ports that are not in use, and
// records the outcome in the system agent's HOBs. Ports without a choice of equalization get one, in `policy`.
void PegInitialize(const HostBridgePreMemConfig& hostBridge, SaPcieConfig& policy);

}  // namespace vey
