// Operations on the link of one PEG port.
#pragma once

#include "pei/silicon_init/peg/ports.h"

namespace vey {

// Takes effect when the link is next enabled.
struct LaneEnable : Register<0x224> {
  static constexpr Field<4, 0> Widths{};  // a bit each for x1, x2, x4, x8 and x16
};

struct SlotStatus : Register<0x1A, u16> {
  static constexpr Bit<6> Occupied{};
};

bool IsLinkActive(const PegPortRecord& port);
bool IsSlotOccupied(const PegPortRecord& port);
u8 GetLinkWidth(const PegPortRecord& port);
u8 GetLinkSpeed(const PegPortRecord& port);

void SetLinkDisable(u8 function, bool disable);
// Takes the link down for a moment, so that it trains from the start.
void RestartLink(const PegPortRecord& port);
void RetrainLink(const PegPortRecord& port);
void SetTargetLinkSpeed(const PegPortRecord& port, u8 speed);

// Each wait lasts at most 100 ms.
Status WaitForLinkTrained(const PegPortRecord& port);
void WaitForPortLinkActive(const PegPortRecord& port);
// Returns those of the ports that came up.
u8 WaitForLinksActive(const PcieLinkOps& peg, u8 functions = AllPegPorts);

// Limits the link to 1, 2, 4 or 8 lanes.
Status SetLinkWidth(const PegPortRecord& port, u8 width);

// The offset of a function's PCIe capability; 0 when it has none, or its list has no end.
u8 FindCapability(MmioBlock function);

// Fills in what each record says about its endpoint. That of a port which the policy disables is forgotten again.
void ProbeEndpoints(PcieLinkOps& peg);

}  // namespace vey
