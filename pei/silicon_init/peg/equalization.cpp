/*
 * Sets the transmitter values of the PEG links and makes the links equalize with them. The values
 * come from presets handed in by a caller, from the policy's presets, or from the hardware's own
 * adaptation. In each case the link goes down to Gen1 and then back up to Gen3 with equalization
 * requested. StaticEqualization and HardwareEqualization wait for the training that they start,
 * while ApplyLanePresets returns as soon as the way up has begun.
 */
#include "pei/silicon_init/peg/equalization.h"

#include "pei/silicon_init/peg/link_ops.h"
#include "pei/silicon_init/peg/policy.h"
#include "pei/silicon_init/peg/recovery.h"

namespace vey {
namespace {

// The preset that the endpoint is told to start with.
void SetLanePreset(const PegPortRecord& port, u8 preset, u8 registerLane) {
  const u8 first = FirstRegisterLane[port.Function];
  // Without this check the u8 subtraction would wrap: lane 3 with a first lane of 8 would become
  // 251.
  if (registerLane < first) return;
  const u8 lane = registerLane - first;
  // Two lanes share a register. Lane 5 of a port uses the second field of the one at 0xDA8.
  LaneEqualization::Of(port.Config(), lane).Update<LaneEqualization>(LaneEqualization::PartnerPreset[lane % 2](preset));
}

void RequestEqualization(const PegPortRecord& port) {
  port.Config().Update<LinkControl3>(LinkControl3::PerformEqualization(true));
}

void RetrainAtGen1(const PegPortRecord& port) {
  SetTargetLinkSpeed(port, Gen1);
  RetrainLink(port);
}

// A link equalizes only on its way up to Gen3. The ports train side by side.
void EqualizeAgain(const PcieLinkOps& peg, u8 functions) {
  auto ports = peg.PortsIn(functions);
  std::ranges::for_each(ports, RetrainAtGen1);
  std::ranges::for_each(ports, WaitForLinkTrained);
  for (const PegPortRecord& port : ports) {
    // The request has to be in place before the retrain, because that retrain is the climb to Gen3
    // that acts on it.
    RequestEqualization(port);
    SetTargetLinkSpeed(port, Gen3);
    RetrainLink(port);
  }
  std::ranges::for_each(ports, WaitForLinkTrained);
}

// Each endpoint has a full swing of its own.
void WritePolicyCoefficients(const PcieLinkOps& peg) {
  const bool reversed = AreLanesReversed();
  // Port 0 is included even without an endpoint. Otherwise the lanes before the first port that
  // has one would be computed from a full swing of 0.
  const u8 portsToAsk = peg.PortsWithEndpoint() | BitAt(0);
  u8 fullSwing = 0;
  for (const u8 lane : Indexes(PegLanes)) {
    for (const u8 function : BitsOf(portsToAsk)) {
      // The value read at a port's first lane carries over to the lanes after it, until another
      // port's first lane replaces it.
      if (lane == FirstRegisterLane[function]) fullSwing = ReadFullSwing(PegPci, lane);
    }
    // The loop counts register lanes while the policy lists physical ones, so RegisterLane is used
    // here to get back from the first to the second.
    const u8 preset = peg.Policy.PegPresets.Endpoint[RegisterLane(lane, reversed)];
    WriteLaneCoefficients(PegPci, lane, PresetToCoefficients(preset, fullSwing));
  }
}

// Returns the ports that will adapt.
u8 EnableHardwareAdaptation(const PcieLinkOps& peg) {
  const u8 gen3Ports = peg.Select([&](const auto& port) { return PolicyAllowsGen3(peg.Policy, port.Function); });
  u8 adapting = 0;
  for (const PegPortRecord& port : peg.PortsIn(gen3Ports)) {
    if (!UsesHardwareAdaptation(GetPegEqMode(peg.Policy, port.Function))) continue;
    port.Config().Update<EqualizationControl>(EqualizationControl::HardwareAdaptation(true));
    adapting |= BitAt(port.Function);
  }
  // A second pass over all Gen3 ports writes the bypass both ways. A port can therefore join
  // `adapting` through its mode, through the policy's enable, or through both; functions 0 and 2
  // give 0b101.
  for (const PegPortRecord& port : peg.PortsIn(gen3Ports)) {
    const bool enabled = IsPegEqEnabled(peg.Policy, port.Function);
    SetEqualizationBypass(port, !enabled);
    if (enabled) adapting |= BitAt(port.Function);
  }
  return adapting;
}

// Low speed counts only for a port that runs Gen3, but lost width counts at any speed: a link of
// width 16 that trained at 8 falls short.
bool FallsShort(const PegPortRecord& port) {
  return (GetLinkSpeed(port) < Gen3 && port.RunsGen3()) || GetLinkWidth(port) < port.LinkWidth;
}

}  // namespace

void SetEqualizationBypass(const PegPortRecord& port, bool bypass) {
  port.Config().Update<EqualizationControl>(EqualizationControl::Bypass(bypass));
}

void ApplyLanePresets(const PegPortRecord& port, const PerPegLane<u8>& presets) {
  if (!port.RunsGen3()) return;
  const u8 fullSwing = ReadFullSwing(PegPci, FirstRegisterLane[port.Function]);
  const bool reversed = AreLanesReversed();
  for (const u8 lane : port.ActiveLanes()) {
    WriteLaneCoefficients(PegPci, RegisterLane(lane, reversed), PresetToCoefficients(presets[lane], fullSwing));
  }
  RetrainAtGen1(port);
  WaitForLinkTrained(port);
  // PresetToCoefficients replaces an invalid preset by itself, so the same has to be done here to
  // keep the two in step: 11 becomes 7 in both.
  for (const u8 lane : port.ActiveLanes())
    SetLanePreset(port, ValidPreset(presets[lane]), RegisterLane(lane, reversed));
  SetTargetLinkSpeed(port, Gen3);
  RequestEqualization(port);
  // Nothing waits here, so a caller has to let the training finish before it judges the link.
  RetrainLink(port);
}

void ApplyPresetToAllLanes(const PegPortRecord& port, u8 preset) {
  PerPegLane<u8> presets;
  presets.fill(preset);
  ApplyLanePresets(port, presets);
}

void StaticEqualization(const PcieLinkOps& peg) {
  const u8 asking =
      peg.Select([&](const auto& port) { return UsesStaticCoefficients(GetPegEqMode(peg.Policy, port.Function)); });
  for (const PegPortRecord& port : peg.PortsIn(asking)) {
    port.Config().Update<EqualizationControl>(EqualizationControl::StaticCoefficients(true));
    if (IsPegEqEnabled(peg.Policy, port.Function)) SetEqualizationBypass(port, false);
  }
  if (asking == 0 || std::ranges::none_of(peg.Ports(), &PegPortRecord::RunsGen3)) return;
  // One asking port is enough: coefficients go to all PEG lanes, and every port with an endpoint
  // trains again.
  WritePolicyCoefficients(peg);
  EqualizeAgain(peg, peg.PortsWithEndpoint());
}

void HardwareEqualization(const PcieLinkOps& peg) {
  const u8 adapting = EnableHardwareAdaptation(peg);
  EqualizeAgain(peg, adapting & peg.PortsWithEndpoint());
  if (peg.Policy.EndpointResetAllowed == 0) return;
  for (const PegPortRecord& port : peg.PortsIn(adapting)) {
    if (FallsShort(port) && !IsError(PulseEndpointReset(peg.Policy))) WaitForLinkTrained(port);
  }
}

}  // namespace vey
