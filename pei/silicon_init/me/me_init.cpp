#include "pei/silicon_init/me/me_init.h"

#include "pei/include/pch_config.h"
#include "pei/include/pci.h"
#include "pei/include/post_code.h"
#include "pei/silicon_init/me/functions.h"
#include "pei/silicon_init/me/heci.h"
#include "pei/silicon_init/me/heci_registers.h"
#include "pei/silicon_init/me/me_status.h"
#include "pei/silicon_init/me/messages.h"

namespace vey {
namespace {

enum : u16 { PostStart = 0x0E03, PostDone = 0x0E23, PostMeUnusable = 0x0E83, PostPpiNotInstalled = 0x0EA3 };

// The PMC's record that DRAM has been initialized is in this byte.
struct PmcMemoryState : Register<0xA2, u8> {};

bool IsMeUsable() {
  const u32 ids = Heci1Pci.Read<PciIds>();
  if (ids == 0 || ids == MeAbsent) return false;
  return !MeStatus1::Faulty.IsSet(Heci1Pci.Read<MeStatus1>()) || GetMeFwState() == MeFwState::AlternateMode;
}

u32 WaitForValidStatus2(u32 status) {
  constexpr u32 LimitMs = 50;
  for (u32 ms = 0; ms < LimitMs && !MeStatus2::Valid.IsSet(status); ++ms) {
    MicrosecondDelay(1000);
    status = Heci1Pci.Read<MeStatus2>();
  }
  return status;
}

}  // namespace

Status MeDevicesPreMemInit() {
  const auto found = LocateConfigBlock<MePreMemConfig>();
  RETURN_IF_ERROR(found);
  const MePreMemConfig& config = **found;

  HeciSetTemporaryBar(HeciDevice::Heci1, config.Heci1Base);
  HeciSetTemporaryBar(HeciDevice::Heci2, config.Heci2Base);
  HeciSetTemporaryBar(HeciDevice::Heci3, config.Heci3Base);

  MeDisableFunction(MeFunction::Heci1, /*enable=*/true);
  MeDisableFunction(MeFunction::Heci2, config.Flags.KeepHeci2);
  MeDisableFunction(MeFunction::Heci3, /*enable=*/true);
  MeDisableFunction(MeFunction::Kt, config.Flags.KeepKt);
  MeDisableFunction(MeFunction::Ider, config.Flags.KeepIder);
  return Status::Success;
}

Status MePreMemInitMain() {
  PostCode(PostStart);
  if (!IsMeUsable()) {
    PostCode(PostMeUnusable);
    return Status::DeviceError;
  }
  HeciInitialize(HeciDevice::Heci1);  // if this fails, the first message tries again
  const Status status = InstallHeciPpi();
  PostCode(IsError(status) ? PostPpiNotInstalled : PostDone);
  return status;
}

Status MeCheckInitStatus(bool& dropSavedData) {
  if (GetMeFwState() == MeFwState::AlternateMode) {
    dropSavedData = true;
    return Status::Success;
  }
  u32 status = Heci1Pci.Read<MeStatus2>();
  if (status == MeAbsent) return Status::Success;

  const auto config = LocateConfigBlock<MePreMemConfig>();
  if (!config || !(*config)->Flags.SkipStatus2Wait) status = WaitForValidStatus2(status);

  if (MeStatus2::Valid.IsSet(status) && MeStatus2::WarmResetWanted.IsSet(status)) {
    PmcPci.Write<PmcMemoryState>(0);
    MePerformRequestedReset(MeResetAction::Warm);
  } else if (!MeStatus2::Valid.IsSet(status) || MeStatus2::SavedDataStale.IsSet(status)) {
    dropSavedData = true;
  }
  return StatusOf(config);
}

}  // namespace vey
