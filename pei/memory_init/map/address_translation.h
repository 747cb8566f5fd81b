// Between system addresses and DRAM coordinates. Both read the hardware, so they serve any module after memory init.
#pragma once

#include "pei/include/memory_types.h"
#include "uefi/status.h"

namespace vey::mem {

// Status::Unsupported when the controller's windows are closed or the address is not DRAM.
Status SystemAddressToDramAddress(u64 systemAddress, DramAddress* out);

// The lowest address that decodes to these coordinates; Status::Unsupported when none does.
Status DramAddressToSystemAddress(const DramAddress* in, u64* systemAddress);

}  // namespace vey::mem
