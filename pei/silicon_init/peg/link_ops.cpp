/*
 * Drives the links of the PEG ports through their registers and finds out what sits at the far
 * end. Of these functions only ProbeEndpoints changes the records, and it needs links that have
 * already had time to train. What it stores steers later calls: WaitForLinkTrained awaits
 * equalization by the endpoint speed in the record.
 */
#include "pei/silicon_init/peg/link_ops.h"

#include "pei/silicon_init/peg/policy.h"

namespace vey {
namespace {

struct Vc0Status : Register<0x11A, u16>, VcStatus {};

struct FirstCapability : Register<0x34, u8> {
  // A function that does not answer reads as all ones.
  static constexpr u8 Absent = 0xFF;
};
struct CapabilityId : Register<0, u8> {
  static constexpr u8 PciExpress = 0x10;
};
struct NextCapability : Register<1, u8> {};

// The endpoint is reached through bus 1, which the port has only between the two calls of
// SetOnlyBus. Giving the number back lets the next port borrow it.
void ProbeEndpoint(PegPortRecord& port) {
  constexpr u8 Bus = 1;
  constexpr MmioBlock Endpoint = PciConfig(Bus, 0, 0);
  SetOnlyBus(port.Config(), Bus);
  AnnounceBusNumber(Bus);
  port.EndpointPresent = true;
  port.EndpointId = Endpoint.Read<PciIds>();

  // Without a PCIe capability to ask, the width and speed that the link has now are taken for the
  // endpoint's best.
  u8 endpointMaxWidth = port.ActiveLaneCount;
  if (const u8 capability = FindCapability(Endpoint); capability != 0) {
    const u32 link = Endpoint.At(capability).Read<LinkCapabilities>();
    port.EndpointMaxSpeed = LinkCapabilities::MaxSpeed.Get(link);
    endpointMaxWidth = LinkCapabilities::MaxWidth.Get(link);
  } else {
    port.EndpointMaxSpeed = GetLinkSpeed(port);
  }
  SetOnlyBus(port.Config(), 0);
  port.LinkSpeed = std::min(port.EndpointMaxSpeed, port.MaxSpeed);
  port.LinkWidth = std::min(endpointMaxWidth, port.LaneCount);
}

void ForgetEndpoint(PegPortRecord& port) {
  port.EndpointPresent = false;
  port.EndpointId = NoEndpoint;
  port.EndpointMaxSpeed = port.LinkSpeed = port.LinkWidth = 0;
}

}  // namespace

bool IsLinkActive(const PegPortRecord& port) {
  return !Vc0Status::NegotiationPending.IsSet(port.Config().Read<Vc0Status>());
}

bool IsSlotOccupied(const PegPortRecord& port) {
  return SlotStatus::Occupied.IsSet(port.Capability().Read<SlotStatus>());
}

u8 GetLinkWidth(const PegPortRecord& port) { return LinkStatus::Width.Get(port.Capability().Read<LinkStatus>()); }
u8 GetLinkSpeed(const PegPortRecord& port) { return LinkStatus::Speed.Get(port.Capability().Read<LinkStatus>()); }

void SetLinkDisable(u8 function, bool disable) {
  PegCapability(function).Update<LinkControl<>>(LinkControl<>::Disable(disable));
}

void RestartLink(const PegPortRecord& port) {
  SetLinkDisable(port.Function, true);
  MicrosecondDelay(1);
  SetLinkDisable(port.Function, false);
}

void RetrainLink(const PegPortRecord& port) { port.Capability().Update<LinkControl<>>(LinkControl<>::Retrain(true)); }

void SetTargetLinkSpeed(const PegPortRecord& port, u8 speed) {
  port.Capability().Update<LinkControl2>(LinkControl2::TargetSpeed(speed));
}

Status WaitForLinkTrained(const PegPortRecord& port) {
  const AwaitEqualization await{port.EndpointMaxSpeed >= Gen3};
  return WaitForL0(port.Config(), port.Capability(), await) ? Status::Success : Status::Timeout;
}

void WaitForPortLinkActive(const PegPortRecord& port) {
  PollLink([&] { return IsLinkActive(port); });
}

u8 WaitForLinksActive(const PcieLinkOps& peg, u8 functions) {
  // Functions without a record drop out here, so a caller may pass stray bits, as in the
  // complement of a set. Otherwise `active` could never equal `wanted`, and the poll would run to
  // its limit.
  const u8 wanted = peg.Select([&](const PegPortRecord& port) { return HasBit(functions, port.Function); });
  u8 active = 0;
  PollLink([&] {
    for (const PegPortRecord& port : peg.PortsIn(wanted & ~active)) {
      if (IsLinkActive(port)) active |= BitAt(port.Function);
    }
    return active == wanted;
  });
  return active;
}

Status SetLinkWidth(const PegPortRecord& port, u8 width) {
  // Sets the bit of this width and of each narrower one: for 4 lanes 2 * 4 - 1 = 0b111, or x1, x2
  // and x4.
  const u32 widthsUpToThis = 2 * width - 1;
  port.Config().Update<LaneEnable>(LaneEnable::Widths(widthsUpToThis));
  RestartLink(port);
  return WaitForLinkTrained(port);
}

u8 FindCapability(MmioBlock function) {
  constexpr u32 MaxEntries = 48;  // as many as there is room for behind the header
  u8 pointer = function.Read<FirstCapability>();
  if (pointer == FirstCapability::Absent) return 0;
  for (u32 entry = 0; entry < MaxEntries; ++entry) {
    // The low two bits are not part of the offset: 0x43 means 0x40. An offset of 0 ends the list
    // and doubles as the result for nothing found.
    const u8 offset = AlignDown(pointer, sizeof(u32));
    if (offset == 0 || function.At(offset).Read<CapabilityId>() == CapabilityId::PciExpress) return offset;
    pointer = function.At(offset).Read<NextCapability>();
  }
  return 0;
}

void ProbeEndpoints(PcieLinkOps& peg) {
  for (PegPortRecord& port : peg.Ports()) {
    // Comes first, since ProbeEndpoint falls back on it. The cap keeps ActiveLanes within the
    // port's own lanes.
    port.ActiveLaneCount = std::min(GetLinkWidth(port), port.LaneCount);
    if (IsLinkActive(port)) ProbeEndpoint(port);
    if (IsPegPortDisabled(peg.Policy, port.Function)) ForgetEndpoint(port);
  }
}

}  // namespace vey
