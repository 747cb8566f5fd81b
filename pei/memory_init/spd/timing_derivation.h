// From the times that the DIMMs ask for to one data rate, and one set of timings in clocks for each profile.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// An XMP profile is available when every DIMM has it, with the same values.
bool IsProfileAvailable(const MemInitContext& context, MemoryProfile profile);

// Puts the standard profile in the place of a selected one that is not available, and then returns true.
bool DropUnavailableProfile(MemInitContext& context);

// False when the DIMMs share no frequency and CAS latency under the selected profile.
bool DeriveTimings(MemInitContext& context);

}  // namespace vey::mem
