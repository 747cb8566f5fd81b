#pragma once

#include "pei/include/sa_config.h"
#include "pei/include/silicon_hobs.h"

namespace vey {

// Creates SaStatusHob, PegEqualizationHob and SaDataHob. One that finds no room is left out, and its users do without.
void CreateSaHobs(const HostBridgePreMemConfig& hostBridge);

// Hands the policy's settings for later phases on in SaDataHob. `gpio` may be null.
void SaFillConfigHob(const PegGpioConfig* gpio, const HostBridgePreMemConfig& hostBridge);

}  // namespace vey
