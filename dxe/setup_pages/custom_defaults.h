#pragma once

#include "uefi/status.h"

namespace vey {

// Copies what the browser now shows, for every driver's form set, and has the defaults service keep the copies. After
// an error the service is not called: it would keep half a set.
Status SaveCustomDefaultsHandler();

}  // namespace vey
