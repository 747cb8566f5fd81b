#pragma once

#include "uefi/pei_services.h"

namespace vey {

// Does what must exist before any policy is known, and leaves the rest to the policy callback.
extern "C" Status PeimEntry(void* fileHandle, const PeiServices** services);

}  // namespace vey
