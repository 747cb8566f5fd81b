// The devices that could be booted now.
#pragma once

#include "dxe/boot_flow/lib/boot_order.h"

namespace vey {

// Removable disks, fixed disks, other file systems and the network, in that order. The list is whole or an error.
Result<BootOptionList> EnumerateBootOptions();

}  // namespace vey
