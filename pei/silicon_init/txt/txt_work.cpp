#include "pei/silicon_init/txt/txt_work.h"

#include <bit>

#include "pei/include/cpu_config.h"
#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/txt/smx.h"

namespace vey {
namespace {

constexpr u32 PageSize = 4 * KiB;

struct ChipsetVersion : Register<0x200> {
  static constexpr Bit<31> Production{};
};

// The ACM's header.
struct AcmFlags : Register<0x0C> {
  static constexpr Bit<31> DebugSigned{};
};
struct AcmDwords : Register<0x18> {};

Result<TxtInfoHob*> TxtGetInfoHob() {
  if (auto* hob = FindHobData<TxtInfoHob>()) return hob;
  const auto security = LocateConfigBlock<CpuSecurityPreMemConfig>();
  RETURN_IF_ERROR(security);
  const auto txt = LocateConfigBlock<TxtPreMemConfig>();
  RETURN_IF_ERROR(txt);
  auto* hob = CreateHobData<TxtInfoHob>();
  if (hob == nullptr) return Failure(Status::OutOfResources);

  hob->Flags.ChipsetCapable = SecCapabilities::Chipset.IsSet(TxtGetSecCapabilities());
  hob->Flags.ProcessorCapable = TxtIsSmxSupported();
  hob->Flags.TxtEnabled = (*security)->Flags.TxtEnable;
  hob->Flags.TxtOption = (*security)->Flags.TxtOption;
  hob->Flags.AlwaysAcmCheck = (*security)->Flags.AlwaysAcmCheck;
  hob->AcpiBase = GetAcpiIoBase().value_or(0);

  const TxtPreMemConfig& config = **txt;
  hob->V0 = config.V0;
  hob->V1 = config.V1;
  hob->DprBase = config.V2;
  hob->DprSize = config.DprSize;
  hob->BiosAcmBase = config.BiosAcmBase;
  hob->BiosAcmSize = config.V5;
  hob->V6 = config.V6;
  hob->V4 = config.V4;
  hob->V3 = config.V3;
  hob->ApStartupCode = config.ApStartupCode;
  return hob;
}

bool IsSignedForThisChipset(MmioBlock acm) {
  const bool debugAcm = AcmFlags::DebugSigned.IsSet(acm.Read<AcmFlags>());
  return debugAcm != ChipsetVersion::Production.IsSet(TxtRegisters.Read<ChipsetVersion>());
}

// The launcher covers the ACM with variable MTRRs, by the same rule. It has no stack, and no way to survive the fault
// on an MTRR that is not there.
bool FitsVariableMtrrs(u64 base, u64 size) {
  const u64 end = base + AlignUp(size, PageSize);
  if (end > 4 * GiB) return false;
  u32 ranges = 0;
  for (; base < end; ++ranges) base += std::min(base & -base, std::bit_floor(end - base));
  return ranges <= MtrrCapabilities::VariableCount.Get(ReadMsr(MtrrCapabilities::Msr));
}

void EnableLocalApic() {
  constexpr u32 ApicBaseMsr = 0x1B;
  constexpr Field<11, 10> Mode;
  constexpr u32 X2ApicMode = 3;
  constexpr Field<31, 12> Address;
  constexpr u32 X2ApicSpuriousVectorMsr = 0x80F;
  struct SpuriousVector : Register<0xF0> {};
  constexpr u32 EnabledWithVectorFF = 0x1FF;

  const u64 apic = ReadMsr(ApicBaseMsr);
  if (Mode.Get(apic) == X2ApicMode) {
    WriteMsr(X2ApicSpuriousVectorMsr, EnabledWithVectorFF);
  } else {
    MmioBlock{static_cast<u32>(apic) & Address.Mask}.Write<SpuriousVector>(EnabledWithVectorFF);
  }
}

bool PrepareLaunch(TxtWork& work) {
  TxtInfoHob& hob = *work.Hob;
  work.AcmBase = static_cast<u32>(hob.BiosAcmBase);
  const MmioBlock acm{work.AcmBase};
  if (work.AcmBase == 0 || work.AcmBase % PageSize != 0 || !IsSignedForThisChipset(acm)) return false;
  const u64 acmSize = u64{acm.Read<AcmDwords>()} * sizeof(u32);
  if (!FitsVariableMtrrs(work.AcmBase, acmSize) || hob.ApStartupCode == 0) return false;

  work.ApStartupCode = static_cast<u32>(hob.ApStartupCode);
  EnableLocalApic();
  hob.BiosAcmBase = work.AcmBase;
  hob.BiosAcmSize = acmSize;
  return work.ApStartupCode != 0;
}

}  // namespace

Status TxtWorkInit(TxtWork& work) {
  work = {.Hob = TxtGetInfoHob().value_or(nullptr)};
  if (work.Hob == nullptr) return Status::Unsupported;
  if (PrepareLaunch(work)) return Status::Success;
  work.Hob->Flags.TxtEnabled = false;
  return Status::Unsupported;
}

Status TxtCheckPrerequisite(const TxtWork& work) {
  const Status status = StatusOf(LocatePpi<TxtPrerequisitePpi>());
  if (IsError(status) && work.Hob != nullptr) work.Hob->State.PrerequisiteAbsent = true;
  return status;
}

}  // namespace vey
