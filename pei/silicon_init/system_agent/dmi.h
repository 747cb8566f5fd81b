// The link between the system agent and the PCH. Whatever does not settle within 100 ms is left as it is.
#pragma once

#include "pei/include/sa_config.h"

namespace vey {

// Trains the link at the highest speed that both ends and the policy allow. For PEG-capable processors only.
void DmiConfigureLinkSpeed(const SaPcieConfig& policy);

void DmiAdjustLinkControl();

// Maps the traffic classes to virtual channels, at both ends.
void DmiConfigureVirtualChannels(const SaPcieConfig& policy);

}  // namespace vey
