// Finds, lane by lane, the endpoint's transmitter preset that leaves the processor's receiver the widest margin.
#pragma once

#include "pei/include/silicon_hobs.h"
#include "pei/silicon_init/peg/ports.h"

namespace vey {

// A port whose endpoint is the one in `hob` takes the presets from there, unless the policy or the ME says otherwise.
// The presets in use are left in `hob`, which may be null.
void PegGen3PresetSearch(PcieLinkOps& peg, PegEqualizationHob* hob);

}  // namespace vey
