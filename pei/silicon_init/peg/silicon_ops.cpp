#include "pei/silicon_init/peg/silicon_ops.h"

#include <utility>

#include "pei/include/host_bridge.h"
#include "pei/silicon_init/hsio/lanes.h"
#include "pei/silicon_init/peg/front_end.h"
#include "pei/silicon_init/peg/lane_registers.h"
#include "pei/silicon_init/peg/link_ops.h"
#include "pei/silicon_init/peg/policy.h"

namespace vey {
namespace {

// In function 0.
struct PortStates : Register<0x464> {
  static constexpr FieldArray<5, 0, 8> State{};
  static constexpr u32 DownStates[] = {0, 2};
};

// In the order of the bring-up.
constexpr FixedSetting SharedPreparation{0x490, ~0x10000000u};
constexpr FixedSetting PortPreparation[] = {
    {0x308}, {0x314}, {0x32C}, {0x330}, {0xCD4, ~0x3F000000u, 0x40000000}, {0x208, ~0xC0000000u, 0x40000000}};
constexpr FixedSetting LaneSelectOption{0x444, ~0x200u, 0x500};
constexpr FixedSetting PortEnabling{0xC24, ~0x10000u};
constexpr FixedSetting TrainingRetry{0x25C, ~0u, 0x200};
constexpr FixedSetting PortFinish[] = {LinkInUseSetting, {0x258, ~0u, 0x20000000}, {0xD2C, ~0u, 0x80000000}};
constexpr FixedSetting BeforeLinkOff{0xD20, ~0u, 0x40000000};
constexpr FixedSetting AfterLinkOff{0xC20, ~0u, 0x30};
constexpr FixedSetting AllPortsOff{0x5DA8, ~0u, 0x8};  // in MCHBAR
constexpr FixedSetting LastSetting{0xD2C, ~0x38000000u};

// In MCHBAR, for a board that uses more than the first port.
constexpr struct {
  u16 Offset;
  u32 WithPort2, WithoutPort2;
} MchSettings[] = {
    {0x7400, 0x08241251, 0x08241051}, {0x7404, 0x08241251, 0x08241051},
    {0x7408, 0x0220A412, 0x02208412}, {0x740C, 0x10, 0x10},
    {0x7410, 0x6D6, 0x758},           {0x7414, 0x339DC7, 0x3039C8},
    {0x7418, 0x301080, 0x301080},     {0x741C, 0x339DC7, 0x3039C7},
    {0x7454, 0x601080, 0x601080},     {0x7458, 0x041C7388, 0x0400E388},
    {0x745C, 0x200, 0x200},           {0x7460, 0x4100, 0x4100},
    {0x746C, 0x48A, 0x48A},
};

// The bundles that go off with a port, by function and Bifurcation.
constexpr struct {
  u8 Straight, Reversed;
} PortBundles[PegPortCount][4] = {
    {{0x0F, 0xF0}, {0x0F, 0xF0}, {0x0F, 0xF0}, {0xFF, 0xFF}},
    {{0x30, 0x0C}, {}, {0xF0, 0x0F}, {}},
    {{0xC0, 0x03}, {}, {}, {}},
};

constexpr u8 SecondaryPorts = 0b110;

// A port's lanes are next to each other, in rising or falling order, and any run of them here starts a bundle.
auto CollectLaneBundles(ByteView lanes) {
  const auto bundleAt = [lanes](usize pair) { return BundleOf(PegPci, lanes[pair * LanesPerBundle] / LanesPerBundle); };
  return Indexes(lanes.size() / LanesPerBundle) | std::views::transform(bundleAt);
}

void PowerDownBundle(MmioBlock bundle) { bundle.Update<BundlePower>(BundlePower::Off(true)); }

void PowerDownPortLanes(u8 function) {
  const bool reversed = AreLanesReversed();
  const auto bundles = PortBundles[function][std::to_underlying(ReadBifurcation())];
  for (const u8 bundle : BitsOf(reversed ? bundles.Reversed : bundles.Straight)) {
    PowerDownBundle(BundleOf(PegPci, bundle));
  }
}

bool TakeLinkDown(u8 function) {
  constexpr u32 Polls = 1000, IntervalUs = 100;
  PegPortPci(function).Apply(BeforeLinkOff);
  PegCapability(function).Update<LinkControl<u8>>(LinkControl<>::Disable(true));
  const auto isDown = [&] {
    return std::ranges::count(PortStates::DownStates, PortStates::State[function].Get(PegPci.Read<PortStates>())) != 0;
  };
  return PollLink(isDown, Polls, IntervalUs);
}

}  // namespace

void PreparePorts(const PcieLinkOps& peg) {
  PegPci.Apply(SharedPreparation);
  for (const u8 bundle : Indexes(PegBundles)) {
    BundleOf(PegPci, bundle).Update<BundleOptions>(BundleOptions::ClearedForTraining(0));
  }
  for (const PegPortRecord& port : peg.Ports()) {
    port.Config().Update<LaneEnable>(LaneEnable::Widths(LaneEnable::Widths.Max));
    for (const FixedSetting setting : PortPreparation) port.Config().Apply(setting);
  }
  ProgramLinkAfe(LinkKind::Peg, PegPci, peg.Policy);
}

void SetMaxLinkCapabilities(const PcieLinkOps& peg, bool gen3Allowed) {
  for (const PegPortRecord& port : peg.Ports()) {
    u8 speed = GetPegMaxSpeed(peg.Policy, port.Function);
    if (speed == 0) speed = LinkCapabilities::MaxSpeed.Get(port.Capability().Read<LinkCapabilities>());
    if (!gen3Allowed) speed = std::min(speed, Gen2);
    port.Capability().Update<LinkCapabilities>(LinkCapabilities::MaxWidth(port.LaneCount) |
                                               LinkCapabilities::MaxSpeed(speed));
    SetTargetLinkSpeed(port, speed);
  }
}

void ConfigureLaneSelect(const SaPcieConfig& policy) {
  const u8 selected = policy.Flags.PegSelectedLane;
  PegPci.Update<LaneStraps>(LaneStraps::SelectedLane(selected));
  for (const u8 lane : Indexes(PegLanes)) {
    LaneOf(PegPci, lane).Update<LaneControl>(LaneControl::Deselected(lane != selected));
  }
  if (!policy.Flags.PegLaneSelect444) return;
  for (const u8 function : Indexes(PegPortCount)) PegPortPci(function).Apply(LaneSelectOption);
}

void ClearHsioPegBit() { AnalogPhy.Update<AnalogSetting>(AnalogSetting::Enable(false)); }

void PrepareEnabledPorts(const SaPcieConfig& policy) {
  for (const u8 function : Indexes(PegPortCount)) {
    if (!IsPegPortDisabled(policy, function)) PegPortPci(function).Apply(PortEnabling);
  }
}

void SetLaneBundleOverride(const PegPortRecord& port, bool enable) {
  for (const MmioBlock bundle : CollectLaneBundles(port.ConfiguredLanes())) {
    bundle.Update<BundleOverride>(BundleOverride::Enable(enable));
  }
}

void SetPortControl25C(const PegPortRecord& port) { port.Config().Apply(TrainingRetry); }

// The wait is for the retraining to begin, not for its end.
void FinishPort(const PegPortRecord& port) {
  for (const FixedSetting setting : PortFinish) port.Config().Apply(setting);
  if (!IsLinkActive(port)) return;
  RetrainLink(port);
  PollLink([&] { return LinkStatus::Training.IsSet(port.Capability().Read<LinkStatus>()); });
}

void PowerDownUnusedLanes(const PegPortRecord& port) {
  if (!port.EndpointPresent || port.LinkWidth == 0) return;
  const ByteView unused = port.ConfiguredLanes().subspan(AlignUp(port.LinkWidth, LanesPerBundle));
  std::ranges::for_each(CollectLaneBundles(unused), PowerDownBundle);
}

void DisablePorts(const PcieLinkOps& peg, u8 functions) {
  // The other functions of a device cannot be found without its function 0.
  u8 removed = (functions & SecondaryPorts) == SecondaryPorts ? functions : functions & SecondaryPorts;
  for (const u8 function : Indexes(PegPortCount) | std::views::reverse) {
    if (!HasBit(functions, function) || !IsPciFunctionPresent(PegPortPci(function))) continue;
    if (!TakeLinkDown(function)) {
      removed |= BitAt(function);
      continue;
    }
    PegPortPci(function).Apply(AfterLinkOff);
    PowerDownPortLanes(function);
    if (HasBit(removed, function)) HostBridgePci.Update<DeviceEnable<>>(DeviceEnable<>::PegPort(function)(false));
  }
  if (removed == AllPegPorts && IsPegCpuClass()) peg.MchBar.Apply(AllPortsOff);
}

void ProgramMchPegSettings(const PcieLinkOps& peg, u8 disabledFunctions) {
  if ((disabledFunctions & SecondaryPorts) == SecondaryPorts) return;
  for (const auto [offset, withPort2, withoutPort2] : MchSettings) {
    peg.MchBar.Write<u32>(offset, HasBit(disabledFunctions, 2) ? withoutPort2 : withPort2);
  }
}

void FinalizePeg(const PcieLinkOps& peg) {
  if (!IsPegCpuClass()) return;
  for (const u8 function : Indexes(PegPortCount)) PegPortPci(function).Apply(LastSetting);
  peg.DmiBar.Apply(LastSetting);
}

}  // namespace vey
