// The fixed analog set-up of a link's lanes.
#pragma once

#include "base/register.h"
#include "pei/include/sa_config.h"

namespace vey {

enum class LinkKind { Peg, Dmi };

// `link` is DMIBAR, or the configuration space of the first PEG port.
void ProgramLinkAfe(LinkKind kind, MmioBlock link, const SaPcieConfig& policy);

}  // namespace vey
