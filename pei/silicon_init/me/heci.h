// Whole messages to and from the ME, with retries: HeciPpi.
#pragma once

#include "pei/include/silicon_ppis.h"

namespace vey {

// DeviceError when the function is not usable or the ME has failed; Unsupported in its debug mode.
Status HeciInitialize(HeciDevice device);

Status InstallHeciPpi();

}  // namespace vey
