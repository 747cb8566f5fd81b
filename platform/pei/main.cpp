// The order in which the reference platform runs its modules around SiliconInitPei.
#include "pei/include/host_bridge.h"
#include "pei/include/silicon_ppis.h"
#include "platform/pei/core.h"
#include "platform/pei/memory_services.h"
#include "platform/pei/policy.h"
#include "platform/pei/survey.h"

namespace vey::platform {
namespace {

constexpr SecPlatformInformationPpi SecInformation = {
    .PlatformInformation =
        [](const PeiServices**, u64* size, u32* record) {
          const bool fits = *size >= sizeof(*record);
          *size = sizeof(*record);
          if (!fits) return Status::BufferTooSmall;
          *record = Core::Get().Settings().BistResult;
          return Status::Success;
        },
};
constexpr PpiDescriptor SecInformationDescriptor = DescribePpi(&SecInformation);

// Overclocking talks to the pcode mailbox before SiliconInitPei opens the window that holds it.
void OpenMchBarForOverclocking(const PolicyBlocks& policy) {
  if (!policy.Get<CpuOverclockConfig>().Flags.Enable) return;
  HostBridgePci.Write<MchBarAddress>(With(policy.Get<HostBridgePreMemConfig>().MchBar, MchBarAddress::Enable(true)));
}

Status EarlyModule(void*, const PeiServices**) {
  OpenMchBarForOverclocking(Core::Get().Settings().Policy);
  StartMemoryServices();
  if (Core::Get().Settings().SkipPreMemInit) InstallMarkerPpi<PreMemInitSkipPpi>();
  return InstallPpi(SecInformationDescriptor);
}

Status TxtModule(void*, const PeiServices**) {
  InstallMarkerPpi<TxtPrerequisitePpi>();
  return InstallMarkerPpi<TxtInitTriggerPpi>();
}

Status BootModeModule(void*, const PeiServices**) { return InstallMarkerPpi<MasterBootModePpi>(); }

Status EndOfPeiModule(void*, const PeiServices**) {
  InstallMarkerPpi<MemoryDiscoveredPpi>();
  return InstallMarkerPpi<EndOfPeiPhasePpi>();
}

}  // namespace

void PlatformMain(const Settings* settings, u8* ram, u32 ramSize, PeimEntryPoint siliconInit) {
  Core core(*settings, {ram, ramSize});
  core.Dispatch(EarlyModule);
  core.Dispatch(siliconInit);
  core.Dispatch(PolicyModule);
  // Memory init waits for one of the next two PPIs, and needs the boot mode to be known by then.
  const auto hostBridge = LocateConfigBlock<HostBridgePreMemConfig>();
  const bool waitsForTxt = hostBridge && (*hostBridge)->Flags.MemInitAfterTxt;
  core.Dispatch(waitsForTxt ? BootModeModule : TxtModule);
  core.Dispatch(waitsForTxt ? TxtModule : BootModeModule);
  core.Dispatch(SurveyModule);
  if (core.Outcome().MemoryLength != 0) core.Dispatch(EndOfPeiModule);
}

}  // namespace vey::platform
