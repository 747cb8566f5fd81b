// The warnings about a Management Engine that is not as it should be in a shipped machine.
#pragma once

#include "uefi/status.h"

namespace vey {

// Prints them, and powers off a machine whose ME was unlocked outside the factory. Always NotFound.
Status ShowMeStateWarnings();

}  // namespace vey
