#include "pei/silicon_init/system_agent/system_agent.h"

#include "pei/include/host_bridge.h"
#include "pei/include/post_code.h"
#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/cpu/overclocking.h"
#include "pei/silicon_init/peg/peg.h"
#include "pei/silicon_init/peg/ports.h"
#include "pei/silicon_init/system_agent/dmi.h"
#include "pei/silicon_init/system_agent/graphics.h"
#include "pei/silicon_init/system_agent/pci_scan.h"
#include "pei/silicon_init/system_agent/sa_hobs.h"

namespace vey {
namespace {

enum SaPostCode : u16 {
  PostStart = 0x0A00,
  PostBars = 0x0A06,
  PostHobs = 0x0A08,
  PostDmiDefaults = 0x0A0A,
  PostDmiSpeed = 0x0A10,
  PostDmiLinkControl = 0x0A1F,
  PostConfigHob = 0x0A20,
  PostPeg = 0x0A30,
  PostNoPeg = 0x0A3F,
  PostDmiChannels = 0x0A40,
  PostRootPortScan = 0x0A42,
  PostPegScan = 0x0A44,
  PostGraphics = 0x0A50,
  PostOverclock = 0x0A52,
  PostDone = 0x0A7F,
};

// In MCHBAR.
struct EdramBarAddress : WindowBar<0x5408> {};
struct GdxcBarAddress : WindowBar<0x5420> {};

template <typename Bar>
void OpenWindow(MmioBlock owner, u32 base) {
  owner.Write<Bar>(base | Bar::Enable(true));
  owner.Write<u32>(Bar::Offset + sizeof(u32), 0);
}

void ProgramHostBridgeBars(const HostBridgePreMemConfig& config) {
  constexpr Bit<57> HasEdram;
  const MmioBlock mchBar{config.MchBar};
  OpenWindow<MchBarAddress>(HostBridgePci, config.MchBar);
  OpenWindow<DmiBarAddress>(HostBridgePci, config.DmiBar);
  OpenWindow<PxpEpBarAddress>(HostBridgePci, config.PxpEpBar);
  OpenWindow<GdxcBarAddress>(mchBar, config.GdxcBar);
  if (HasEdram.IsSet(ReadMsr(PlatformInfoMsr))) OpenWindow<EdramBarAddress>(mchBar, config.EdramBar);
}

void ApplyEarlyDmiSettings(MmioBlock dmiBar) {
  constexpr u32 Offsets[] = {0xD64, 0xD68};
  constexpr u32 Setting = 0x02060000;
  for (const u32 offset : Offsets) dmiBar.Write<u32>(offset, Setting);
}

void ApplyLateMchSettings() {
  constexpr FixedSetting Settings[] = {{0x6008, ~0u, 0x800000F8}, {0x701C, ~0u, 0x00400000}};
  const MmioBlock mchBar = ReadWindow<MchBarAddress>();
  for (const FixedSetting setting : Settings) mchBar.Apply(setting);
}

// The hole grows with the devices' needs in steps of 256 MB, up to 1 GB more than the least.
u16 ChooseMmioSizeMb(u32 deviceBytes, i16 adjustmentMb) {
  constexpr u32 LeastMb = 1152, StepMb = 256, MaxSteps = 4;
  constexpr u16 LimitMb = 3840, FallbackMb = 1024;
  const u32 steps = std::min(deviceBytes / (StepMb * MiB), MaxSteps);
  const auto sizeMb = static_cast<u16>(LeastMb + steps * StepMb + adjustmentMb);
  return sizeMb == 0 || sizeMb > LimitMb ? FallbackMb : sizeMb;
}

// A block that the platform has left out is null.
struct SaPolicy {
  HostBridgePreMemConfig& HostBridge;
  GraphicsPreMemConfig* Graphics;
  SaPcieConfig* Pcie;
  const PegGpioConfig* PegGpio;
  const SaOverclockConfig* Overclock;
};

void BringUpLinks(const SaPolicy& policy, CpuClass cpuClass) {
  PostCode(PostDmiDefaults);
  ApplyEarlyDmiSettings({policy.HostBridge.DmiBar});
  if (IsPegCapableCpu()) {
    PostCode(PostDmiSpeed);
    if (policy.Pcie != nullptr) DmiConfigureLinkSpeed(*policy.Pcie);
  }
  PostCode(PostDmiLinkControl);
  DmiAdjustLinkControl();

  // Until it is known which display is to have the legacy ranges.
  HostBridgePci.Update<GraphicsControl>(GraphicsControl::IgdVgaDisable(true));
  PostCode(PostConfigHob);
  SaFillConfigHob(policy.PegGpio, policy.HostBridge);

  if (IsPegCapableCpu()) {
    PostCode(PostPeg);
    if (policy.Pcie != nullptr) PegInitialize(policy.HostBridge, *policy.Pcie);
  } else if (cpuClass == CpuClass::Class0 || cpuClass == CpuClass::Class2) {
    PostCode(PostNoPeg);
  }
  PostCode(PostDmiChannels);
  if (policy.Pcie != nullptr) DmiConfigureVirtualChannels(*policy.Pcie);
}

PciScan ScanPciDevices(const SaPolicy& policy) {
  const HostBridgePreMemConfig& hostBridge = policy.HostBridge;
  if (hostBridge.Flags.SkipPciScan) return {};
  PciScanOptions options{.IgdIsPrimary = policy.Graphics == nullptr || policy.Graphics->Flags.PrimaryDisplay == 0};
  if (hostBridge.Flags.CheckDisplayRoms) options.CheckRoms = {hostBridge.RomWindowBase, hostBridge.RomWindowLimit};

  PostCode(PostRootPortScan);
  const PciScan pch = EstimatePciMmio(options);
  PostCode(PostPegScan);
  const PciScan peg = PegSelectDisplayPort(options, pch.Display);

  const PciScan both{AddMmioBytes(pch.MmioBytes, peg.MmioBytes), peg.Display, pch.LegacyOnlyRom || peg.LegacyOnlyRom};
  if (auto* status = FindHobData<SaStatusHob>()) status->LegacyOnlyDisplayRom = both.LegacyOnlyRom;
  return both;
}

}  // namespace

[[clang::minsize]] Status SaPreMemInitMain() {
  PostCode(PostStart);
  const CpuClass cpuClass = GetCpuClass();
  SiliconPolicyPpi* table = LocatePpi<SiliconPolicyPpi>().value_or(nullptr);
  auto* hostBridge = table != nullptr ? FindConfigBlock<HostBridgePreMemConfig>(*table) : nullptr;
  if (hostBridge == nullptr) return Status::NotFound;
  const SaPolicy policy{*hostBridge, FindConfigBlock<GraphicsPreMemConfig>(*table),
                        FindConfigBlock<SaPcieConfig>(*table), FindConfigBlock<PegGpioConfig>(*table),
                        FindConfigBlock<SaOverclockConfig>(*table)};

  PostCode(PostBars);
  ProgramHostBridgeBars(*hostBridge);
  PostCode(PostHobs);
  CreateSaHobs(*hostBridge);
  BringUpLinks(policy, cpuClass);

  const PciScan scan = ScanPciDevices(policy);
  PostCode(PostGraphics);
  const u32 igdBytes = policy.Graphics != nullptr ? IgdPreMemInit(*policy.Graphics, scan.Display) : 0;
  PostCode(PostOverclock);
  // The ME may ask for a reset whether or not the policy overclocks the system agent.
  if (policy.Overclock != nullptr) {
    CpuOcApplyVfItems(*policy.Overclock);
  } else {
    CpuOcWatchdogReset();
  }

  if (hostBridge->MmioSizeMb == 0) {
    hostBridge->MmioSizeMb = ChooseMmioSizeMb(AddMmioBytes(scan.MmioBytes, igdBytes), hostBridge->MmioAdjustmentMb);
  }
  ApplyLateMchSettings();
  PostCode(PostDone);
  return Status::Success;
}

}  // namespace vey
