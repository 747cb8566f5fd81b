// A remote console has chosen what this boot starts from.
#pragma once

#include "dxe/include/amt.h"

namespace vey {

// Tries every option of the kind asked for. When they have all come back, the status tells only whether there is a
// legacy BIOS.
Status AmtBootViaAsf(const AsfBootOptions& request);

}  // namespace vey
