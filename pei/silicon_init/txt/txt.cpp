#include "pei/silicon_init/txt/txt.h"

#include "pei/include/config_block.h"
#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/txt/smx.h"
#include "pei/silicon_init/txt/txt_work.h"

namespace vey {
namespace {

struct ErrorStatus : Register<0x008, u8> {
  static constexpr Bit<0> TxtReset{};
  static constexpr Bit<6> SecretsInMemory{};
};
struct ErrorCode : Register<0x030> {
  static constexpr u32 CauseMask = 0xFE007FF0;
  static constexpr u32 AcmCheckWanted = 0xC00040B0;
};
struct AcmBase : Register<0x27C> {};
struct ApStartupCode : Register<0x290> {};
struct ApCount : Register<0x294> {};

struct Pm1ControlDword : Register<Pm1Control::Offset> {};

enum class AcmFunction { CleanSecrets = 0, Check = 7 };

bool TxtIsTpmEstablished() {
  if (!IsFirmwareTpmSelected()) return WaitTpmAccessValid();
  MmioRead<u8>(TpmBase);
  return false;
}

[[noreturn]] void TxtErrorReset() {
  static constexpr PchResetData GlobalReset;
  ResetSystem2(ResetType::PlatformSpecific, BytesOf(GlobalReset));
  Halt();
}

// Ends in a reset. A launch that cannot start halts: the boot must not go on past it.
[[noreturn]] void TxtLaunchAcm(const TxtWork& work, AcmFunction function) {
  if (!LocatePpi<SiliconPolicyPpi>()) Halt();
  IoBlock{work.Hob->AcpiBase}.Update<Pm1ControlDword>(Pm1Control::SleepType(0));
  TxtRegisters.Write<ApCount>(0);
  TxtRegisters.Write<AcmBase>(work.AcmBase);
  TxtRegisters.Write<ApStartupCode>(work.ApStartupCode);
  function == AcmFunction::CleanSecrets ? TxtAcmEntry0() : TxtAcmEntry7();
}

bool MayHoldSecrets() { return ErrorStatus::SecretsInMemory.IsSet(TxtRegisters.Read<ErrorStatus>()); }

// Returns only when there is no ACM fit to do it. After a TXT reset no ACM runs until the power has been cycled.
void CleanSecrets(const TxtWork& work) {
  if (ErrorStatus::TxtReset.IsSet(TxtRegisters.Read<ErrorStatus>())) TxtErrorReset();
  if (work.AcmBase != 0 && work.ApStartupCode != 0) TxtLaunchAcm(work, AcmFunction::CleanSecrets);
}

// TXT will be off in this boot, but the secrets of the last one must be protected all the same.
void TxtErrorCleanup(const TxtWork& work) {
  if (!TxtIsTpmEstablished()) {
    WriteMsr(TxtUnlockMemoryMsr, 0);
  } else if (MayHoldSecrets()) {
    CleanSecrets(work);
  }
}

// By now memory init has placed the DMA-protected range.
Status TxtEndOfPeiNotify(const PeiServices**, const NotifyDescriptor*, void*) {
  auto* info = FindHobData<TxtInfoHob>();
  if (info == nullptr) return Status::NotFound;
  info->DprBase = 0;
  const auto* data = FindHobData<SaDataHob>();
  if (data == nullptr) return Status::NotFound;
  const auto* range =
      std::ranges::find(data->Reservations, SaMemoryReservation::Placement::Top, &SaMemoryReservation::Kind);
  if (range != data->Reservations.end()) info->DprBase = range->Base;
  return Status::Success;
}

constexpr NotifyDescriptor EndOfPeiNotify = DescribeNotify<EndOfPeiPhasePpi>(TxtEndOfPeiNotify);

void StartTxt(const TxtWork& work) {
  if (TxtIsTpmEstablished() && MayHoldSecrets()) CleanSecrets(work);
  WriteMsr(TxtUnlockMemoryMsr, 0);
  NotifyPpi(EndOfPeiNotify);
}

}  // namespace

Status TxtNotifyEntry(const PeiServices**, const NotifyDescriptor*, void*) {
  InstallMarkerPpi<TxtPreMemStartPpi>();
  TxtWork work;
  const bool validated = !IsError(TxtWorkInit(work));
  const bool permitted = !IsError(TxtCheckPrerequisite(work));
  if (TxtIsPlatformCapable()) {
    if (validated && permitted) {
      StartTxt(work);
    } else {
      TxtErrorCleanup(work);
      if (work.Hob != nullptr) work.Hob->Flags.TxtEnabled = false;
    }
  }
  InstallMarkerPpi<TxtPreMemDonePpi>();
  return Status::Success;
}

Status TxtLaunchAcmCheck() {
  TxtWork work;
  RETURN_IF_ERROR(TxtWorkInit(work));
  if (!work.Hob->Flags.TxtEnabled || IsError(TxtCheckPrerequisite(work)) || !TxtIsPlatformCapable()) {
    return Status::Unsupported;
  }
  const bool wanted = (TxtRegisters.Read<ErrorCode>() & ErrorCode::CauseMask) == ErrorCode::AcmCheckWanted;
  if (!wanted && !work.Hob->Flags.AlwaysAcmCheck) return Status::Unsupported;
  TxtLaunchAcm(work, AcmFunction::Check);
}

}  // namespace vey
