/*
 * Takes the PEG ports from policy to finished links: it configures them, trains them, probes the
 * endpoints, equalizes, then trims widths and disables what is left over. The port records carry
 * the state from step to step, so enumeration precedes every loop over ports, and probing follows
 * training. The equalization HOB carries presets and the ports without a link over to a later
 * boot; it may be missing, and the links are then trained without it.
 */
#include "pei/silicon_init/peg/peg.h"

#include "pei/include/host_bridge.h"
#include "pei/include/silicon_hobs.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/peg/equalization.h"
#include "pei/silicon_init/peg/link_ops.h"
#include "pei/silicon_init/peg/policy.h"
#include "pei/silicon_init/peg/preset_search.h"
#include "pei/silicon_init/peg/silicon_ops.h"

namespace vey {
namespace {

// The lanes of the processors with this graphics device train with an override, or else without it.
constexpr u16 BundleOverrideIgdId = 0x191B;

// Writes the mode that really applies back into the policy, for all three ports whether they exist
// or not. Mode 0 without equalization phases becomes 4, Hardware; mode 0 with them stays 0, and 3
// stays 3. The settings are read afresh for each port, so that one port's change survives the next
// one's write.
void ChooseEqualizationModes(SaPcieConfig& policy) {
  for (const u8 port : Indexes(PegPortCount)) {
    const auto field = SaPcieConfig::PortEqMode[port];
    const u32 settings = policy.Flags.PegSettings;
    policy.Flags.PegSettings =
        With(settings, field(EffectiveEqMode(field.Get(settings), IsPegEqEnabled(policy, port))));
  }
}

bool AnyPortSearches(const SaPcieConfig& policy) {
  return std::ranges::any_of(Indexes(PegPortCount),
                             [&](u8 port) { return GetPegEqMode(policy, port) == EqualizationMode::PresetSearch; });
}

bool AnyPortAllowsGen3(const SaPcieConfig& policy) {
  return std::ranges::any_of(Indexes(PegPortCount), [&](u8 port) { return PolicyAllowsGen3(policy, port); });
}

void TakeOverSavedData(const SaPcieConfig& policy, PegEqualizationHob& hob) {
  const bool searches = AnyPortSearches(policy);
  if (const PegEqualizationHob* saved = policy.SavedEqualization.Get()) {
    hob = *saved;
    // Presets from an earlier search are dropped when no port searches now. The rest of the saved
    // data stays, including PortsWithoutLink, which WaitForPegLinks needs.
    if (hob.PresetSearchUsed != 0 && !searches) hob.EndpointIds = {}, hob.Presets = {};
  }
  // Has to follow the copy, which would overwrite it, and the test above, which needs the saved
  // value.
  hob.PresetSearchUsed = searches;

  if (auto* data = FindHobData<SaDataHob>()) {
    for (const u8 port : Indexes(PegPortCount)) {
      data->LanePowerDown[port] = IsPegLanePowerDownEnabled(policy, port) ? 0xFF : 0;
    }
  }
}

void ProgramPolicyLanePresets(const PcieLinkOps& peg) {
  constexpr u8 FallbackRootPreset = 8;
  for (const PegPortRecord& port : peg.Ports()) {
    ProgramLanePresets(PegLanePresetSet{port, peg.Policy.PegPresets}, FallbackRootPreset);
  }
}

void ConfigurePorts(const PcieLinkOps& peg) {
  const SaPcieConfig& policy = peg.Policy;
  PreparePorts(peg);
  const bool gen3Allowed = IsGen3Allowed();
  if (gen3Allowed && policy.Flags.PegApplyPresets) ProgramPolicyLanePresets(peg);
  SetMaxLinkCapabilities(peg, gen3Allowed);
  if (policy.Flags.PegLaneSelect) ConfigureLaneSelect(policy);
  if (policy.Flags.PegClearHsioBit) ClearHsioPegBit();
  for (const PegPortRecord& port : peg.Ports()) {
    // So the bypass is left alone only where phases are enabled and the mode is Static, 0 or 1.
    if (UsesHardwareAdaptation(GetPegEqMode(policy, port.Function)) || !IsPegEqEnabled(policy, port.Function)) {
      SetEqualizationBypass(port, true);
    }
  }
}

// No card comes or goes while the power stays on, so a resume or warm reset need not wait for the empty slots again.
void WaitForPegLinks(const PcieLinkOps& peg, PegEqualizationHob* hob) {
  u8 awaited = peg.Select([&](const auto& port) { return !IsPegPortDisabled(peg.Policy, port.Function); });
  const bool powerStayedOn =
      GetBootMode() == PiBootMode::S3Resume || PmcGeneralA::DramInSelfRefresh.IsSet(PmcPci.Read<PmcGeneralA>());
  // The stored set is the complement of at most three low bits, so its higher bits are set even
  // when every port has a link; 0 therefore means that nothing was recorded. With links on ports 0
  // and 1 its low byte is 0xFC, and the complement awaits 0b011.
  if (powerStayedOn && hob != nullptr && hob->PortsWithoutLink != 0) awaited = ~hob->PortsWithoutLink;
  const u8 active = WaitForLinksActive(peg, awaited);
  // Provisional: RemoveUnusedPorts records the set again after the retries and the equalization.
  if (hob != nullptr) hob->PortsWithoutLink = ~active;
}

bool HasCardWithoutLink(const PcieLinkOps& peg, const PegPortRecord& port) {
  return !IsLinkActive(port) && IsSlotOccupied(port) && !IsPegPortDisabled(peg.Policy, port.Function);
}

void RestartWithBundleOverride(const PegPortRecord& port, bool enable) {
  SetLaneBundleOverride(port, enable);
  RestartLink(port);
}

// TrainLinks has set the override on each port, so the first retry takes it off. Ports that still
// fail get it back, and waiting for them is left to RetryPresentPorts, which runs next.
void RetryPortsWithBundleOverride(const PcieLinkOps& peg) {
  const u8 failed = peg.Select([&](const auto& port) { return HasCardWithoutLink(peg, port); });
  if (failed == 0) return;
  for (const PegPortRecord& port : peg.PortsIn(failed)) RestartWithBundleOverride(port, false);
  WaitForLinksActive(peg);
  for (const PegPortRecord& port : peg.Ports()) {
    if (HasCardWithoutLink(peg, port)) RestartWithBundleOverride(port, true);
  }
}

void RetryPresentPorts(const PcieLinkOps& peg) {
  u8 retried = 0;
  for (const PegPortRecord& port : peg.Ports()) {
    if (!HasCardWithoutLink(peg, port)) continue;
    SetLinkDisable(port.Function, true);
    SetPortControl25C(port);
    SetLinkDisable(port.Function, false);
    retried |= BitAt(port.Function);
  }
  // Spares a boot with nothing to retry two waits of up to 100 ms each.
  if (retried == 0) return;
  WaitForLinksActive(peg);
  std::ranges::for_each(peg.PortsIn(retried), RetrainLink);
  WaitForLinksActive(peg);
}

void TrainLinks(const PcieLinkOps& peg, PegEqualizationHob* hob) {
  const bool needsOverride = IgdPci.Read<PciDeviceId>() == BundleOverrideIgdId;
  if (needsOverride) {
    for (const PegPortRecord& port : peg.Ports()) SetLaneBundleOverride(port, true);
  }
  PrepareEnabledPorts(peg.Policy);
  WaitForPegLinks(peg, hob);
  if (needsOverride) RetryPortsWithBundleOverride(peg);
  RetryPresentPorts(peg);
}

void TrimLinks(const PcieLinkOps& peg) {
  for (const PegPortRecord& port : peg.PortsIn(peg.PortsWithEndpoint())) {
    const u8 limit = GetPegMaxWidth(peg.Policy, port.Function);
    // A link already at its limit is not restarted. A timeout is not acted on here, as
    // RemoveUnusedPorts waits for the link once more.
    if (limit != 0 && GetLinkWidth(port) != limit) SetLinkWidth(port, limit);
    FinishPort(port);
    if (IsPegLanePowerDownEnabled(peg.Policy, port.Function)) PowerDownUnusedLanes(port);
  }
}

void RemoveUnusedPorts(const PcieLinkOps& peg, PegEqualizationHob* hob) {
  const u8 used = peg.PortsWithEndpoint();
  // Takes in functions without a record, and ports that the policy disables, since ProbeEndpoints
  // has forgotten their endpoints. With a card on port 0 alone, `used` is 0b001 and `unused`
  // 0b110.
  const u8 unused = AllPegPorts & ~used;
  DisablePorts(peg, unused);
  // TrimLinks may just have restarted these links, and the set recorded below must not miss one
  // that is still training.
  std::ranges::for_each(peg.PortsIn(used), WaitForPortLinkActive);
  if (hob != nullptr) {
    hob->PortsWithoutLink = ~peg.Select([](const auto& port) { return port.EndpointPresent && IsLinkActive(port); });
  }
  ProgramMchPegSettings(peg, unused);
}

}  // namespace

void PegInitialize(const HostBridgePreMemConfig& hostBridge, SaPcieConfig& policy) {
  // Comes before the first return, so the policy holds the chosen modes even on processors that go
  // no further.
  ChooseEqualizationModes(policy);
  if (!IsPegCpuClass()) return;
  PcieLinkOps peg = BuildPcieLinkOps(BuildPegSiliconOps(policy, hostBridge));
  if (!IsPegPresent()) return;
  EnumeratePorts(peg);
  auto* hob = FindHobData<PegEqualizationHob>();
  // Must precede TrainLinks, which reads the saved PortsWithoutLink from this HOB.
  if (hob != nullptr) TakeOverSavedData(policy, *hob);

  ConfigurePorts(peg);
  TrainLinks(peg, hob);
  ProbeEndpoints(peg);

  StaticEqualization(peg);
  if (AnyPortSearches(policy) && AnyPortAllowsGen3(policy)) PegGen3PresetSearch(peg, hob);
  HardwareEqualization(peg);

  TrimLinks(peg);
  RemoveUnusedPorts(peg, hob);
  FinalizePeg(peg);
}

}  // namespace vey
