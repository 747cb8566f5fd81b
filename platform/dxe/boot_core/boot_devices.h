// The core's own care for the boot options.
#pragma once

#include "uefi/system_table.h"

namespace vey::platform {

// The platform's disk is nothing to boot from.
void HideFromBootOptions(Handle platformDisk);

// Starts every device, and brings the boot options and the recovery target up to date. Once in a boot is enough.
void DiscoverDevices();

// Returns when nothing has taken the machine over.
void BootInOrder();

}  // namespace vey::platform
