#include "pei/memory_init/flow/boot_mode.h"

#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/flow/saved_data.h"
#include "pei/silicon_init/me/me_init.h"
#include "pei/silicon_init/pch/pmc.h"

namespace vey::mem {
namespace {

using enum MemInitBootMode;

constexpr u8 PmcDevice = 31;
constexpr u8 PmcFunction = 2;

bool DetectWarmReset(MemInitContext& context) {
  const u32 config = ReadConfigThroughPorts(context, PmcGeneralA::Offset, PmcDevice, PmcFunction);
  return PmcGeneralA::DramInSelfRefresh.IsSet(config) && PmcGeneralA::DramInitialized.IsSet(config);
}

bool LoadSavedData(MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode) {
  const MemInitSaveData* saved = policy.HostBridge.SavedData.Get();
  if (saved == nullptr || piBootMode == PiBootMode::DefaultSettings || !IsSavedDataIntact(*saved)) return false;
  (*GetPeiServices())->CopyMem(&context.SaveData, saved, sizeof(*saved));
  return true;
}

bool MeDistrustsSavedData() {
  bool drop = false;
  MeCheckInitStatus(drop);
  return drop;
}

bool ControllerKeptItsState(MemInitContext& context) { return McRead<InitCompleted>(context) != 0; }

// For intact saved data.
MemInitBootMode ModeWithSavedData(MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode,
                                  MemInitBootMode initial) {
  const bool fastAllowed = policy.Memory.Flags.FastBootAllowed;
  const bool mismatch = CheckSavedDataMatch(context, policy.Memory, initial);
  if (initial == Cold) return fastAllowed && !ControllerKeptItsState(context) && !mismatch ? Fast : Cold;
  if (mismatch) return Cold;
  if (initial == S3) return S3;
  if (policy.HostCalls.Flags.FastOnWarm) return Fast;
  // A flash update finds its capsule in memory.
  if (piBootMode == PiBootMode::FlashUpdate || ControllerKeptItsState(context)) return Warm;
  return fastAllowed ? Fast : Cold;
}

}  // namespace

Result<BootModes> ChooseBootMode(MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode) {
  const MemInitBootMode initial = piBootMode == PiBootMode::S3Resume ? S3 : DetectWarmReset(context) ? Warm : Cold;
  bool savedValid = LoadSavedData(context, policy, piBootMode);
  if (initial == Cold && MeDistrustsSavedData()) savedValid = false;

  const MemInitBootMode chosen = savedValid ? ModeWithSavedData(context, policy, piBootMode, initial) : Cold;
  if (initial == S3 && chosen != S3) return Failure(Status::NotFound);
  if (chosen == Cold) std::ranges::fill(MutableBytesOf(context.SaveData), 0);
  return BootModes{initial, chosen};
}

void MarkDramInitialized(MemInitContext& context, bool initialized) {
  constexpr u8 DramByte = 2;
  const MemInitHostCalls& host = context.Host();
  const u32 address = host.HostGetPciCf8Address(0, PmcDevice, PmcFunction, PmcGeneralA::Offset);
  const u8 dramByte = PmcGeneralA::DramInitialized(initialized) >> DramByte * BitsPerByte;
  host.HostIoWrite32(context.Config().IndexPort, address);
  host.HostIoWrite8(context.Config().DataPort + DramByte, dramByte);
}

}  // namespace vey::mem
