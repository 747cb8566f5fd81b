// Ratios, limits and voltages that the policy asks the processor for.
#pragma once

#include "pei/include/cpu_config.h"

namespace vey {

// The cores and the ring. Ends in a warm reset when a pcode limit had to change.
Status CpuOcInit(ConfigBlockTable& table);

// The system agent's domains; then, enabled or not, CpuOcWatchdogReset.
Status CpuOcApplyVfItems(const SaOverclockConfig& config);

// Makes a warm reset under the watchdog's guard when the ME asks for one, and does not return then.
Status CpuOcWatchdogReset();

}  // namespace vey
