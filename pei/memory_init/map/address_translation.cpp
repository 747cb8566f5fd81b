#include "pei/memory_init/map/address_translation.h"

namespace vey::mem {

Status SystemAddressToDramAddress(u64, DramAddress*) { return Status::Unsupported; }
Status DramAddressToSystemAddress(const DramAddress*, u64*) { return Status::Unsupported; }

}  // namespace vey::mem
