// Bringing back a link that has lost speed or width: by retraining, and at last through the endpoints' reset signal.
#pragma once

#include "pei/silicon_init/peg/ports.h"

namespace vey {

// What a link should be running at.
struct LinkShape {
  u8 Speed;
  u8 Width;
};

enum class ResetSignal { Release, Assert };
inline constexpr u32 EndpointResetUs = 100;

// One signal serves all ports. Unsupported when the policy forbids its use, or its pad cannot be driven.
Status DriveEndpointReset(const SaPcieConfig& policy, ResetSignal signal);

// Resets the endpoints while all three links are held down.
Status PulseEndpointReset(const SaPcieConfig& policy);

// The pulse, and the wait for this port to come back at Gen3.
Status ResetEndpoint(const PcieLinkOps& peg, const PegPortRecord& port);

Status RecoverLink(PcieLinkOps& peg, const PegPortRecord& port, LinkShape wanted);

}  // namespace vey
