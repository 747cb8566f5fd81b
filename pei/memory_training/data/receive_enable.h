// A lane's receiver must open during the preamble of the read strobe. Three delays add up to that moment: the rank's
// round trip, less its IO latency, both in half clocks, and the lane's receive-enable PI.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// MemStatusReceiveEnableWidth when a strobe does not look like one, or comes at a time that the delays cannot reach.
MemInitStatus TrainReceiveEnable(MemInitContext& context);

// Trades IO latency against the PIs, so that those lie near the middle of their range. MemStatusBadParameter for an
// empty channel.
MemInitStatus NormalizeIoLatency(MemInitContext& context, u8 channel);

// Centres the PIs on real traffic.
MemInitStatus RecenterReceiveEnable(MemInitContext& context);

}  // namespace vey::mem
