/*
 * Works out from the processor, the host bridge and the straps which PEG ports there are, and
 * turns them into records. The straps are read from function 0, so IsPegPresent has to hold before
 * EnumeratePorts runs.
 */
#include "pei/silicon_init/peg/ports.h"

#include <utility>

#include "pei/include/host_bridge.h"
#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/peg/policy.h"

namespace vey {
namespace {

// Looks at the low byte of the device ID: 0x04 has 0b10 in bits 2 and 1, so no PEG, while 0x1F has
// 0b11.
struct HostBridgeModel : Register<PciDeviceId::Offset, u8> {
  static constexpr Field<2, 1> Package{};
  static constexpr u32 WithoutPeg = 0b10;
};

struct PegStraps : Register<0x504> {
  static constexpr Field<17, 16> Bifurcation{};
};

constexpr u8 PortLanes[][PegPortCount] = {{8, 4, 4}, {16, 0, 0}, {8, 8, 0}, {16, 0, 0}};  // by Bifurcation

}  // namespace

bool IsPegCapableCpu() {
  const u32 signature = GetCpuSignature();
  return (signature == CpuSignature506E0 || signature == CpuSignature906E0) &&
         HostBridgeModel::Package.Get(HostBridgePci.Read<HostBridgeModel>()) != HostBridgeModel::WithoutPeg;
}

bool IsPegCpuClass() {
  const CpuClass cpuClass = GetCpuClass();
  return cpuClass == CpuClass::Class1 || cpuClass == CpuClass::Class3;
}

bool IsPegPresent() { return IsPegCapableCpu() && IsPciFunctionPresent(PegPci); }

bool IsGen3Allowed() { return !CapabilitiesB::PegGen3Off.IsSet(HostBridgePci.Read<CapabilitiesB>()); }

Bifurcation ReadBifurcation() { return static_cast<Bifurcation>(PegStraps::Bifurcation.Get(PegPci.Read<PegStraps>())); }

u8 LanesOfPort(Bifurcation bifurcation, u8 function) { return PortLanes[std::to_underlying(bifurcation)][function]; }

bool AreLanesReversed() { return LaneStraps::Reversed.IsSet(PegPci.Read<LaneStraps>()); }

// Appends to the records, so it must run just once on a fresh PcieLinkOps. A record's index need
// not be its function number.
void EnumeratePorts(PcieLinkOps& peg) {
  const Bifurcation bifurcation = ReadBifurcation();
  const bool reversed = AreLanesReversed();
  u8 nextLane = 0;
  for (const u8 function : Indexes(PegPortCount)) {
    const u8 laneCount = LanesOfPort(bifurcation, function);
    if (laneCount == 0 || !IsPciFunctionPresent(PegPortPci(function))) continue;
    const u8 limit = GetPegMaxSpeed(peg.Policy, function);
    const u8 fastest = IsGen3Allowed() ? Gen3 : Gen2;
    PegPortRecord& port = peg.Records[peg.RecordCount++];
    // Where Gen3 is ruled out, a policy limit of Gen3 still gives Gen2.
    port = {.Function = function, .MaxSpeed = limit != 0 ? std::min(limit, fastest) : fastest, .LaneCount = laneCount};
    // With 8, 4 and 4 lanes, reversed, and all functions answering, function 0 gets 15 down to 8,
    // function 1 gets 7 to 4 and function 2 gets 3 to 0.
    for (u8& lane : std::span(port.Lanes).first(laneCount)) lane = RegisterLane(nextLane++, reversed);
  }
}

}  // namespace vey
