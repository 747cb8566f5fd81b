#pragma once

#include "uefi/status.h"

namespace vey {

// What the PCH needs before any policy is known, and the PPIs that other modules may need at once: watchdog, resets,
// flash. Does not return after an unexpected reset. Unsupported, with the rest done, when there is no PWRM window.
Status PchEarlyInit();

}  // namespace vey
