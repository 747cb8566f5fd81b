#pragma once

#include "uefi/status.h"

namespace vey {

// Gives the boot-device-selection core this board's device paths, and the functions that it calls along its way.
Status RegisterBdsHooks();

}  // namespace vey
