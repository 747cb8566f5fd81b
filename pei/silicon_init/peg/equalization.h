// Gen3 equalization of the PEG links.
#pragma once

#include "pei/silicon_init/peg/ports.h"

namespace vey {

void SetEqualizationBypass(const PegPortRecord& port, bool bypass);

// Asks the endpoint to send with these presets, given by physical lane, and starts the link's way back to Gen3.
// Does nothing on a slower link.
void ApplyLanePresets(const PegPortRecord& port, const PerPegLane<u8>& presets);
void ApplyPresetToAllLanes(const PegPortRecord& port, u8 preset);

// Equalizes with the coefficients of the policy's presets, if any port asks for that.
void StaticEqualization(const PcieLinkOps& peg);

// Lets the hardware adapt. A link that comes out slower or narrower than it can be is reset, where the policy allows.
void HardwareEqualization(const PcieLinkOps& peg);

}  // namespace vey
