#include "pei/silicon_init/cpu/early_config.h"

#include <utility>

#include "pei/include/cpu_config.h"
#include "pei/include/post_code.h"
#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/spi/cpu_straps.h"

namespace vey {
namespace {

enum : u16 { PostStart = 0x0C0A, PostResetting = 0x0C13, PostLocked = 0x0C14 };

struct Straps {
  static constexpr Bit<0> MultithreadingOff{};
  static constexpr Field<3, 1> ActiveCores{};
  static constexpr Bit<5> Bist{};
  static constexpr Field<11, 6> FlexRatio{};
  static constexpr Bit<12> Bit12{};
  static constexpr Bit<13> Bit13{};
};

struct FlexRatio {
  static constexpr u32 Msr = 0x194;
  static constexpr Field<15, 8> Ratio{};
  static constexpr Bit<16> Enable{};
};

struct FeatureControl {
  static constexpr u32 Msr = 0x3A;
  static constexpr Bit<0> Locked{};
  static constexpr Bit<2> VmxOutsideSmx{};
};

// In PWRM.
struct PmcCpuControl : Register<0xEC> {
  static constexpr Field<1, 0> Setting{};
  static constexpr u32 Absent = 0xFFFFFFFF;
};

// Asks for `reset` when the fields had to change.
CpuReset Sync(u16& straps, FieldValues<u32> wanted, CpuReset reset = CpuReset::Warm) {
  const u16 old = std::exchange(straps, With(straps, wanted));
  return straps != old ? reset : CpuReset::None;
}

CpuReset CpuStrapSyncMultithreading(u16& straps, CpuPreMemConfig& config) {
  constexpr u32 TopologyLeaf = 0x0B;
  constexpr Field<15, 0> ThreadsPerCore;
  const bool capable = ThreadsPerCore.Get(Cpuid(TopologyLeaf, 0).Ebx) > 1;
  if (!capable) config.Flags.Multithreading = 0;
  const CpuReset reset = Sync(straps, Straps::MultithreadingOff(!config.Flags.Multithreading));
  return capable ? reset : CpuReset::None;
}

// A ratio that the strap cannot hold would never match, and ask for a reset on every boot.
CpuReset CpuStrapSyncFlexRatio(u16& straps, const CpuPreMemConfig& config) {
  const u64 msr = ReadMsr(FlexRatio::Msr);
  if (!FlexRatio::Enable.IsSet(msr)) return CpuReset::None;

  const bool overridden = config.Flags.FlexRatioOverride && config.FlexRatio <= Straps::FlexRatio.Max;
  const u8 ratio = overridden ? config.FlexRatio : 0;
  const CpuReset reset = Sync(straps, Straps::FlexRatio(ratio));
  if (reset != CpuReset::None) WriteMsr(FlexRatio::Msr, With(msr, FlexRatio::Ratio(ratio)));
  return reset;
}

CpuReset SyncStraps(CpuPreMemConfig& config) {
  const Result<u16> current = CpuStrapAccess(CpuStrapAction::Read);
  if (!current) return CpuReset::None;

  u16 straps = *current;
  const CpuReset reset = std::max({
      CpuStrapSyncMultithreading(straps, config),
      Sync(straps, Straps::ActiveCores(config.Flags.ActiveCores), CpuReset::Cold),
      Sync(straps, Straps::Bist(config.Flags.Bist)),
      CpuStrapSyncFlexRatio(straps, config),
      Sync(straps, Straps::Bit12(config.Flags.StrapBit12 != 0)),
      Sync(straps, Straps::Bit13(config.Flags.StrapBit13)),
  });
  if (reset != CpuReset::None) CpuStrapAccess(CpuStrapAction::Override, straps);
  return reset;
}

enum class Access { Read, Write };

// Unsupported when the PMC does not answer.
Result<u32> PmcCpuFieldAccess(Access access, u32 setting = 0) {
  const auto pwrm = PwrmRegisters();
  RETURN_IF_ERROR(pwrm);
  if (access == Access::Write) {
    pwrm->Update<PmcCpuControl>(PmcCpuControl::Setting(setting));
    return setting;
  }
  const u32 control = pwrm->Read<PmcCpuControl>();
  if (control == PmcCpuControl::Absent) return Failure(Status::Unsupported);
  return PmcCpuControl::Setting.Get(control);
}

CpuReset SyncPmcField(u32 wanted) {
  const CpuClass cpuClass = GetCpuClass();
  if ((cpuClass == CpuClass::Class0 || cpuClass == CpuClass::Class2) && wanted == 1) return CpuReset::None;
  const Result<u32> current = PmcCpuFieldAccess(Access::Read);
  if (!current || *current == wanted) return CpuReset::None;
  return PmcCpuFieldAccess(Access::Write, wanted) ? CpuReset::Cold : CpuReset::None;
}

// Only a cold reset lifts the lock that the last boot has set.
CpuReset CpuCheckVmxLock(bool expected) {
  if (!CpuFeatureLeaf::EcxVmx.IsSet(Cpuid(CpuFeatureLeaf::Number).Ecx)) return CpuReset::None;
  const u64 control = ReadMsr(FeatureControl::Msr);
  const bool wrong = FeatureControl::Locked.IsSet(control) && FeatureControl::VmxOutsideSmx.IsSet(control) != expected;
  return wrong ? CpuReset::Cold : CpuReset::None;
}

void ApplyPolicy(CpuPreMemConfig& config) {
  const CpuReset reset = std::max(
      {SyncStraps(config), SyncPmcField(config.Flags.PmcEcField), CpuCheckVmxLock(config.Flags.VmxOutsideSmx)});
  if (reset == CpuReset::None) return;
  PostCode(PostResetting);
  CpuResetRequest(reset);
}

}  // namespace

Status CpuResetRequest(CpuReset reset) {
  if (reset != CpuReset::Warm && reset != CpuReset::Cold) return Status::Unsupported;
  ResetSystem2(reset == CpuReset::Warm ? ResetType::Warm : ResetType::Cold);
  return Status::Success;
}

void CpuEarlyConfig(ConfigBlockTable& table) {
  PostCode(PostStart);
  if (GetBootMode() == PiBootMode::S3Resume) {
    CpuStrapAccess(CpuStrapAction::Lock);
    return;
  }
  if (auto* config = FindConfigBlock<CpuPreMemConfig>(table)) ApplyPolicy(*config);
  CpuStrapAccess(CpuStrapAction::Lock);
  PostCode(PostLocked);
}

}  // namespace vey
