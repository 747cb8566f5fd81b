// The Management Engine before memory exists.
#pragma once

#include "uefi/status.h"

namespace vey {

// Gives the HECI functions their temporary BARs, and turns each ME function on or off as the policy says.
// Fails, having touched nothing, without MePreMemConfig.
Status MeDevicesPreMemInit();

// Brings up HECI1 and installs HeciPpi. DeviceError when the ME is absent or has failed.
Status MePreMemInitMain();

// Sets the flag when what the last boot saved can no longer be trusted, and leaves it alone otherwise.
// Resets the platform when the ME asks for that. The status is that of the config-block lookup.
Status MeCheckInitStatus(bool& dropSavedData);

}  // namespace vey
