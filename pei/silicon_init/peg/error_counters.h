// The receiver error counters of the PEG ports, in a host-bridge device that is hidden at all other times.
#pragma once

#include "pei/silicon_init/peg/ports.h"

namespace vey {

void OpenErrorCounters(const PcieLinkOps& peg);
void CloseErrorCounters(const PcieLinkOps& peg);

u32 ReadErrorCounter(const PegPortRecord& port);

// The errors since the counter read `base`, once the time has passed.
u32 CountErrorsAfter(const PegPortRecord& port, u32 dwellUs, u32 base);

}  // namespace vey
