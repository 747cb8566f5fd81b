#include "pei/silicon_init/system_agent/dmi.h"

#include "pei/include/host_bridge.h"
#include "pei/silicon_init/pch/identity.h"
#include "pei/silicon_init/pch/sideband.h"
#include "pei/silicon_init/peg/front_end.h"
#include "pei/silicon_init/peg/policy.h"
#include "pei/silicon_init/peg/ports.h"

namespace vey {
namespace {

constexpr u8 DmiLanes[] = {0, 1, 2, 3};

// --- The processor's end, in DMIBAR

// Link control 2 and link status 2 lie 16 bytes nearer to the others than in a PCIe capability.
constexpr MmioBlock CapabilityOf(MmioBlock dmi) { return dmi.At(0x78); }
constexpr MmioBlock Capability2Of(MmioBlock dmi) { return dmi.At(0x68); }

struct LinkAdjustStatus : Register<0xA4> {
  static constexpr Field<2, 0> Kind{};
  static constexpr u32 NeedsAdjusting = 1;
};
struct LinkAdjustControl : Register<0xA8> {
  static constexpr Field<7, 5> Setting{};
  static constexpr u32 Adjusted = 1;
};
struct FixedSpeedOptions : Register<0xA78, u8> {
  static constexpr Bit<1> Enable{};
};
struct SpeedSetting : Register<0xC28> {
  static constexpr Field<31, 26> Code{};
  static constexpr u32 ForGen1 = 4, ForGen2 = 8, ForGen3 = 16;
};

// --- The PCH's end

constexpr SidebandBlock PchCapability = PchDmi.At(0x2198);

struct PchTargetSpeed : Register<0x21B0, u8> {
  static constexpr Field<3, 0> Speed{};
};
struct PchSpeedOptions : Register<0x2338> {
  static constexpr Bit<9> AboveGen1{};
};
constexpr FixedSetting PchGen3Settings[] = {
    {0x21BC, 0xF0FFFF0F, 0x07000700}, {0x21C0, 0xF0FFFF0F, 0x07000700}, {0x2450, ~0u, 0x10000}};

// --- Virtual channels, each with its own pair of registers at either end

struct ChannelControl : Register<0> {
  static constexpr Field<7, 1> ClassesAbove0{};
  static constexpr Field<26, 24> Id{};
  static constexpr Field<27, 24> PchId{};
  static constexpr Bit<31> Enable{};
};
struct ChannelStatus : Register<6, u16>, VcStatus {};

// Each is meant for the traffic class of the same number as its id.
struct VirtualChannel {
  u8 Id;
  u16 Offset;
  u16 PchOffset;
};
constexpr VirtualChannel Vc0{0, 0x14, 0x2014}, Vc1{1, 0x20, 0x2020}, Vcm{7, 0x38, 0x2040};
constexpr VirtualChannel VirtualChannels[] = {Vc0, Vc1, Vcm};

u8 PchMaxSpeed() { return LinkCapabilities::MaxSpeed.Get(PchCapability.Read<LinkCapabilities>()); }
u8 CurrentSpeed(auto capability) { return LinkStatus::Speed.Get(capability.template Read<LinkStatus>()); }

u8 HighestSpeed() {
  const u8 pchMax = PchMaxSpeed();
  if (pchMax == Gen1 || CapabilitiesA::DmiGen2Off.IsSet(HostBridgePci.Read<CapabilitiesA>())) return Gen1;
  if (pchMax <= Gen2 || CapabilitiesB::DmiGen3Off.IsSet(HostBridgePci.Read<CapabilitiesB>())) return Gen2;
  return Gen3;
}

// DMI has no preset search.
EqualizationMode DmiEqMode(const SaPcieConfig& policy) {
  const EqualizationMode mode = EffectiveEqMode(policy.Flags.DmiEqMode, policy.Flags.DmiEqPhase != 0);
  return mode == EqualizationMode::PresetSearch ? EqualizationMode::Static : mode;
}

void DmiProgramPresets(MmioBlock dmi, const SaPcieConfig& policy) {
  constexpr u8 FallbackRootPreset = 4;
  ProgramLanePresets(dmi, policy.DmiPresets, DmiLanes, FallbackRootPreset);
}

void PchDmiEnableGen2() {
  if (QueryPchSeries() != PchSeries::H) return;
  PchDmi.Update<PchSpeedOptions>(PchSpeedOptions::AboveGen1(true));
  if (PchMaxSpeed() > Gen1) PchDmi.Update<PchTargetSpeed>(PchTargetSpeed::Speed(Gen2));
}

void PchDmiGen3Settings() {
  for (const auto [offset, keep, set] : PchGen3Settings) SidebandAndOr32(PchDmi.Port, offset, keep, set);
  PchDmi.Update<PchSpeedOptions>(PchSpeedOptions::AboveGen1(true));
}

void PchDmiEnableGen3() {
  if (QueryPchSeries() != PchSeries::H) return;
  PchDmiGen3Settings();
  if (PchMaxSpeed() == Gen3) PchDmi.Update<PchTargetSpeed>(PchTargetSpeed::Speed(Gen3));
}

void DmiRetrainLink(MmioBlock dmi) {
  CapabilityOf(dmi).Update<LinkControl<u8>>(LinkControl<>::Retrain(true));
  PollLink([&] { return !LinkStatus::Training.IsSet(CapabilityOf(dmi).Read<LinkStatus>()); });
}

void DmiGen3Equalization(MmioBlock dmi, const SaPcieConfig& policy) {
  const bool reversed = LaneStraps::Reversed.IsSet(dmi.Read<LaneStraps>());
  if (!UsesStaticCoefficients(DmiEqMode(policy))) return;
  dmi.Update<EqualizationControl>(EqualizationControl::StaticCoefficients(true));

  const u8 fullSwing = ReadFullSwing(dmi, 0);
  for (const u8 lane : DmiLanes) {
    const u8 preset = policy.DmiPresets.Endpoint[reversed ? std::size(DmiLanes) - 1 - lane : lane];
    WriteLaneCoefficients(dmi, lane, PresetToCoefficients(preset, fullSwing));
  }
  dmi.Update<EqualizationControl>(EqualizationControl::Bypass(false));
  dmi.Update<LinkControl3>(LinkControl3::PerformEqualization(true));
  CapabilityOf(dmi).Update<LinkControl<>>(LinkControl<>::Retrain(true));
  WaitForL0(dmi, Capability2Of(dmi), AwaitEqualization::Yes);
}

void DmiSetEqPhaseFlags(MmioBlock dmi, const SaPcieConfig& policy) {
  if (UsesHardwareAdaptation(DmiEqMode(policy))) {
    dmi.Update<EqualizationControl>(EqualizationControl::HardwareAdaptation(true));
  }
  dmi.Update<EqualizationControl>(EqualizationControl::Bypass(policy.Flags.DmiEqPhase == 0));
}

void SetTargetSpeeds(MmioBlock dmi, const SaPcieConfig& policy, u8 target) {
  // The capabilities take one write, which locks them.
  CapabilityOf(dmi).Write<LinkCapabilities>(CapabilityOf(dmi).Read<LinkCapabilities>());
  if (target == Gen1) return;
  if (target == Gen3 && policy.Flags.DmiApplyPresets) DmiProgramPresets(dmi, policy);
  target == Gen3 ? PchDmiEnableGen3() : PchDmiEnableGen2();
  Capability2Of(dmi).Update<LinkControl2>(LinkControl2::TargetSpeed(target));
  if (target == Gen3) dmi.Update<EqualizationControl>(EqualizationControl::Bypass(true));
}

void DmiSetLinkSpeed(MmioBlock dmi, const SaPcieConfig& policy) {
  u8 target = HighestSpeed();
  if (policy.Flags.DmiMaxSpeed != 0) target = std::min<u8>(target, policy.Flags.DmiMaxSpeed);
  SetTargetSpeeds(dmi, policy, target);

  DmiRetrainLink(dmi);
  if (CurrentSpeed(CapabilityOf(dmi)) < target || CurrentSpeed(PchCapability) < target) DmiRetrainLink(dmi);
  if (target == Gen3) {
    DmiGen3Equalization(dmi, policy);
    DmiSetEqPhaseFlags(dmi, policy);
  }

  const u8 speed = CurrentSpeed(CapabilityOf(dmi));
  dmi.Update<SpeedSetting>(SpeedSetting::Code(speed >= Gen3   ? SpeedSetting::ForGen3
                                              : speed == Gen2 ? SpeedSetting::ForGen2
                                                              : SpeedSetting::ForGen1));
}

// A bit for the id of each channel that is on.
u8 EnabledChannelIds(const SaPcieConfig& policy) {
  return BitAt(Vc0.Id) | policy.Flags.DmiVc1 << Vc1.Id | policy.Flags.DmiVcm << Vcm.Id;
}

auto Channels(u8 ids) {
  return VirtualChannels | std::views::filter([ids](VirtualChannel channel) { return HasBit(ids, channel.Id); });
}

// VC0 takes the classes of the channels that are off. The bit of class 0 is never cleared.
FieldValues<u32> EnableWithClasses(VirtualChannel channel, u8 enabledIds) {
  const u32 orphans = (BitAt(Vc1.Id) | BitAt(Vcm.Id)) & ~enabledIds;
  const u32 classes = BitAt(channel.Id) | (channel.Id == Vc0.Id ? orphans : 0);
  return FieldValues<u32>{ChannelControl::ClassesAbove0.Mask, classes} | ChannelControl::Enable(true);
}

void WaitForNegotiation(auto channel) {
  PollLink([&] { return !ChannelStatus::NegotiationPending.IsSet(channel.template Read<ChannelStatus>()); });
}

void PchDmiConfigureVirtualChannels(u8 enabledIds) {
  for (const VirtualChannel channel : Channels(enabledIds)) {
    PchDmi.At(channel.PchOffset)
        .Update<ChannelControl>(EnableWithClasses(channel, enabledIds) | ChannelControl::PchId(channel.Id));
  }
  for (const VirtualChannel channel : Channels(enabledIds)) WaitForNegotiation(PchDmi.At(channel.PchOffset));
}

}  // namespace

void DmiConfigureLinkSpeed(const SaPcieConfig& policy) {
  const MmioBlock dmi = ReadWindow<DmiBarAddress>();
  ProgramLinkAfe(LinkKind::Dmi, dmi, policy);
  dmi.Apply(LinkInUseSetting);
  Capability2Of(dmi).Update<LinkControl2>(LinkControl2::DeEmphasis(HasBit(policy.DmiLinkControl2Option, 0)));
  DmiSetLinkSpeed(dmi, policy);
}

void DmiAdjustLinkControl() {
  const MmioBlock dmi = ReadWindow<DmiBarAddress>();
  const u32 status = dmi.Read<LinkAdjustStatus>();
  dmi.Write<LinkAdjustStatus>(status);
  if (LinkAdjustStatus::Kind.Get(status) == LinkAdjustStatus::NeedsAdjusting) {
    dmi.Update<LinkAdjustControl>(LinkAdjustControl::Setting(LinkAdjustControl::Adjusted));
  }
}

void DmiConfigureVirtualChannels(const SaPcieConfig& policy) {
  const MmioBlock dmi = ReadWindow<DmiBarAddress>();
  if (!IsPegCapableCpu()) dmi.Update<FixedSpeedOptions>(FixedSpeedOptions::Enable(true));

  const u8 enabledIds = EnabledChannelIds(policy);
  for (const VirtualChannel channel : Channels(enabledIds)) {
    dmi.At(channel.Offset)
        .Update<ChannelControl>(EnableWithClasses(channel, enabledIds) | ChannelControl::Id(channel.Id));
  }
  PchDmiConfigureVirtualChannels(enabledIds);
  for (const VirtualChannel channel : Channels(enabledIds)) WaitForNegotiation(dmi.At(channel.Offset));
}

}  // namespace vey
