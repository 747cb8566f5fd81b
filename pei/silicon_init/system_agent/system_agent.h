#pragma once

#include "uefi/status.h"

namespace vey {

// Opens the host bridge's windows, brings up DMI, the PEG ports and integrated graphics, and settles the size of the
// MMIO hole. NotFound without a policy or its HostBridgePreMemConfig; any other missing block only skips its steps.
Status SaPreMemInitMain();

}  // namespace vey
