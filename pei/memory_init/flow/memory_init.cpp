#include "pei/memory_init/flow/memory_init.h"

#include "pei/include/post_code.h"
#include "pei/include/silicon_hobs.h"
#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/thermal.h"
#include "pei/memory_init/flow/boot_mode.h"
#include "pei/memory_init/flow/memory_checks.h"
#include "pei/memory_init/flow/memory_install.h"
#include "pei/memory_init/flow/result_hobs.h"
#include "pei/memory_init/flow/step_walker.h"
#include "pei/memory_init/map/address_translation.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/ddr_frequency.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/cpu/prmrr.h"
#include "pei/silicon_init/me/dram_init_done.h"
#include "pei/silicon_init/me/heci_registers.h"
#include "pei/silicon_init/txt/smx.h"
#include "pei/silicon_init/txt/txt.h"

namespace vey::mem {
namespace {

using enum MemInitBootMode;

constexpr u16 PostCodeDone = 0x55;
constexpr u16 PostCodeLowMemoryFailed = 0xD5;
constexpr u16 PostCodeNoDimm = 0xDDFE;
constexpr Bit<7> PostCodeFatal{};
constexpr u16 LowMemoryTestPort = 0x84;  // read, and ignored, just before that test

constexpr u32 MaxRetries = 3;
constexpr u32 MaxMeUmaMb = 64;

constexpr MemInitExports Exports = {
    .SystemAddressToDramAddress = SystemAddressToDramAddress,
    .DramAddressToSystemAddress = DramAddressToSystemAddress,
    .IsChannelPopulated = IsChannelPopulated,
    .EmptyApiHook = EmptyApiHook,
    .SetParamOffset = ExportedSetParamOffset,
    .SignExtendField = SignExtendField,
    .ShiftCmdClockPhase = ExportedShiftCmdClockPhase,
    .SetWriteVrefOffset = ExportedSetWriteVrefOffset,
    .ProgramMemoryThermalRegisters = ProgramMemoryThermalRegisters,
};

std::optional<MemInitPolicy> FindPolicy() {
  const Result<SiliconPolicyPpi*> table = LocatePpi<SiliconPolicyPpi>();
  if (!table) return std::nullopt;
  auto* memory = FindConfigBlock<MemoryConfig>(**table);
  auto* hostCalls = FindConfigBlock<MemoryHostCallsConfig>(**table);
  auto* hostBridge = FindConfigBlock<HostBridgePreMemConfig>(**table);
  auto* graphics = FindConfigBlock<GraphicsPreMemConfig>(**table);
  if (memory == nullptr || hostCalls == nullptr || hostBridge == nullptr || graphics == nullptr) return std::nullopt;
  return MemInitPolicy{*memory, *hostCalls, *hostBridge, *graphics, FindConfigBlock<CpuSecurityPreMemConfig>(**table)};
}

// Memory that may hold secrets stays locked for the ACM to clear, unless the TPM says that there never were any.
void CheckTxtMemoryClear(const MemInitHostCalls& host) {
  constexpr u32 MemoryLockStatusMsr = 0x2E7;
  constexpr Field<2, 1> Locked{};
  if (!TxtIsPlatformCapable()) return;
  if (Locked.Get(host.HostReadMsr64(MemoryLockStatusMsr)) != 0 && !WaitTpmAccessValid()) {
    host.HostWriteMsr64(TxtUnlockMemoryMsr, 0);
  }
}

u32 SaReservedMb() {
  const auto* hob = FindHobData<SaDataHob>();
  return hob != nullptr ? hob->Reservations[0].SizeMb + hob->Reservations[1].SizeMb : 0;
}

// The memory that the ME wants for itself; none when it is absent, in debug mode, or silent for five seconds.
u32 ReadMeUmaMb() {
  constexpr u32 MaxWaitMs = 5000;
  if (MeStatus1::ModeOf(Heci1Pci.Read<MeStatus1>()) == MeOperationMode::Debug) return 0;
  u32 request = Heci1Pci.Read<MeUmaRequest>();
  for (u32 waited = 1; !MeUmaRequest::Valid.IsSet(request); ++waited) {
    MicrosecondDelay(1000);
    request = Heci1Pci.Read<MeUmaRequest>();
    if (waited == MaxWaitMs) return 0;
  }
  return request != MeAbsent ? MeUmaRequest::SizeMb.Get(request) : 0;
}

// One run of memory init. It is large, and lives on the stack.
class MemoryInit {
 public:
  explicit MemoryInit(const MemInitPolicy& policy) : policy_(policy) {
    context_.Signature = MemInitContext::Mark;
    context_.Size = sizeof(context_);
    context_.SaveData.Size = sizeof(context_.SaveData);
    context_.RegisterCache = &registerCache_;
    InitMemInitHostCalls();
    ClearOutputs(context_);
  }

  Status Run() {
    piBootMode_ = GetBootMode();
    if (piBootMode_ != PiBootMode::S3Resume) InitMemInitPool(context_, policy_.Memory);
    ShowPostCode(MemInitPostCodeBase);
    CheckTxtMemoryClear(hostCalls_);

    RETURN_IF_ERROR(GatherInputs());
    RETURN_IF_ERROR(RunStepsWithRetries());
    RETURN_IF_ERROR(CheckLowMemory());
    ReportDramInitDone();

    // The capsule did not survive a boot that reset the DRAM.
    if (ContentsAreLost() && piBootMode_ == PiBootMode::FlashUpdate)
      SetBootMode(piBootMode_ = PiBootMode::FullConfiguration);
    Mode() == S3 ? MarkDramInitialized(context_, true) : BuildResultHobs(context_);

    const Status status = InstallMemoryAndHobs(context_, policy_, piBootMode_);
    ShowPostCode(PostCodeDone);
    return status;
  }

 private:
  MemInitBootMode Mode() const { return context_.Inputs.BootMode; }
  bool ContentsAreLost() const { return Mode() == Cold || Mode() == Fast; }
  void ShowPostCode(u16 code) { hostCalls_.HostPostCode(&context_, code); }

  void InitMemInitHostCalls() {
    MemoryHostCallsConfig& block = policy_.HostCalls;
    block.Exports = Exports;
    context_.Config().IndexPort = policy_.Memory.IndexPort;
    context_.Config().DataPort = policy_.Memory.DataPort;
    context_.Inputs.CpuSignature = GetCpuSignature();
    context_.Inputs.CpuStepping = GetCpuStepping();

    block.Calls.HostCopyMem(&hostCalls_, &block.Calls, sizeof(block.Calls));
    hostCalls_.SetUncorePrmrr = SetUncorePrmrr;
    hostCalls_.TxtAcmCheckHostCall = [] { TxtLaunchAcmCheck(); };
    context_.Inputs.HostCalls = &hostCalls_;
  }

  Status GatherInputs() {
    MemInitInputs& inputs = context_.Inputs;
    DecodeCpuStepping(context_, inputs.CpuSignature, inputs.CpuStepping);
    inputs.MchBar = policy_.HostBridge.MchBar;
    const Result<BootModes> modes = ChooseBootMode(context_, policy_, piBootMode_);
    RETURN_IF_ERROR(modes);
    initialMode_ = modes->Initial;

    inputs.SaReservedMb = SaReservedMb();
    BuildMemInitInputs(context_, policy_, piBootMode_, modes->Chosen);
    inputs.MeUmaMb = ReadMeUmaMb();
    return Status::Success;
  }

  Status RunStepsWithRetries() {
    for (u32 retries = 0;; ++retries) {
      if (Mode() == Cold) MarkDramInitialized(context_, false);
      const MemInitStatus status = RunMemInitSteps(context_);
      if (!IsError(status)) return Status::Success;
      if (retries == MaxRetries || !ColdRunMayHelp(status)) return Fail(status);
      PrepareColdRun();
    }
  }

  // A clock that has locked lower than was asked for is adopted by the next run.
  bool ColdRunMayHelp(MemInitStatus status) {
    if (Mode() == S3) return false;
    if (status == MemStatusFrequency) return ReadDdrFrequency(context_).Ratio < context_.Outputs.Ratio;
    return status == MemStatusSavedDataUnusable;
  }

  void PrepareColdRun() {
    // An XMP profile was chosen for DIMMs that may be gone.
    const MemoryProfile profile = context_.Config().Profile;
    if (Mode() == Fast && (profile == MemoryProfile::Xmp1 || profile == MemoryProfile::Xmp2))
      ClearOverclocking(policy_.Memory);
    if (Mode() != Cold) BuildMemInitInputs(context_, policy_, piBootMode_, Cold);
    std::ranges::fill(MutableBytesOf(context_.SaveData), 0);
    ClearOutputs(context_);
  }

  Status Fail(MemInitStatus status) {
    if (status == MemStatusNoUsableDimm) {
      MeDramInitDoneFlow(DramInitStatus::NoMemory, context_.Outputs.MemoryMap.MeUmaBase);
      ShowPostCode(PostCodeNoDimm);
      ReportStatusCode(StatusCodeType::Error, StatusCodeNoMemory);
    }
    hostCalls_.HostIoWrite8(PostCodePort, With(hostCalls_.HostIoRead8(PostCodePort), PostCodeFatal(true)));
    return Status::DeviceError;
  }

  Status CheckLowMemory() {
    if (Mode() == S3) return Status::Success;
    hostCalls_.HostIoRead8(LowMemoryTestPort);
    if (ContentsAreLost() ? TestLowMemory() : TestLowMemoryNonDestructive()) return Status::Success;

    if (Mode() == Fast && policy_.Memory.ResetOnFastTestFailure != 0) {
      IoWrite<u16>(PostCodePort, 0);
      ResetSystem2(ResetType::Cold);
      Halt();
    }
    ShowPostCode(PostCodeLowMemoryFailed);
    return Status::DeviceError;
  }

  // After a warm reset the ME expects its memory to be as it left it.
  void ReportDramInitDone() {
    if (context_.Inputs.MeUmaMb > MaxMeUmaMb || Heci1Pci.Read<HeciBar>() == MeAbsent) return;
    const bool lost = initialMode_ == Warm && (Mode() == Cold || context_.Inputs.FastOnWarm);
    MeDramInitDoneFlow(lost ? DramInitStatus::ContentsLost : DramInitStatus::Success,
                       context_.Outputs.MemoryMap.MeUmaBase);
  }

  const MemInitPolicy& policy_;
  MemInitContext context_{};
  RegisterCache registerCache_{};
  MemInitHostCalls hostCalls_{};
  PiBootMode piBootMode_{};
  MemInitBootMode initialMode_{};
};

}  // namespace

Status MemoryInitMain() {
  const std::optional<MemInitPolicy> policy = FindPolicy();
  return policy ? MemoryInit(*policy).Run() : Status::InvalidParameter;
}

}  // namespace vey::mem
