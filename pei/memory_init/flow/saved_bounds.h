// How far a saved training record may drive the hardware: no further than a cold boot would.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The CRC of a record only shows that it was not damaged: whoever can rewrite it can seal it again. So before a fast
// boot replays it, the outputs are derived afresh from these SPDs and this policy, as a cold boot derives them, and
// each field of the record that reaches the hardware is held to them (see the table in the source). The derivation is
// then forgotten, and the outputs are empty again as the pass began.
bool AsksNoMoreThanColdBoot(MemInitContext& context);

// What needs no SPD, for the boots that read none: once restored, the clock that the outputs will ask for lies within
// what the fuses and the policy allow.
bool ClockWithinLimits(const MemInitContext& context);

}  // namespace vey::mem
