#include "pei/silicon_init/cpu/overclocking.h"

#include "base/field.h"
#include "pei/include/post_code.h"
#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/cpu/early_config.h"
#include "pei/silicon_init/cpu/identity.h"
#include "pei/silicon_init/cpu/oc_commands.h"
#include "pei/silicon_init/me/messages.h"

namespace vey {
namespace {

enum : u16 { PostStart = 0x0C26, PostResetting = 0x0C27 };

constexpr u32 GuardSeconds = 60;
constexpr u8 CoreDomain = 0;
constexpr u8 CoreCompanionDomain = 2;  // gets the cores' item too

using enum CpuMailbox;

struct RingRatioLimits {
  static constexpr u32 Msr = 0x620;
  static constexpr Field<6, 0> Maximum{};
  static constexpr Field<14, 8> Minimum{};
};

// --- Settings behind the overclocking mailbox, named for the command that writes them

struct Setting15 {
  static constexpr u8 Write = 0x15;
  static constexpr Bit<2> Bit2{};
};
struct Setting19 {
  static constexpr u8 Read = 0x18, Write = 0x19;
  static constexpr Bit<1> Bit1{};
};
struct Setting1B {
  static constexpr u8 Read = 0x1A, Write = 0x1B;
  static constexpr Field<9, 5> First{};
  static constexpr Field<14, 10> Second{};
};

// --- Settings behind the pcode mailbox

struct DomainLimit {
  static constexpr u8 Read = 0x2C, Write = 0x2D;
  static constexpr Field<5, 0> Limit{};
};
struct PcodeOption {
  static constexpr u8 Read = 0x0B, Write = 0x0A;
};

Status CpuOcProgramRingLimits(const CpuOverclockConfig& config) {
  if (config.RingMaxRatio != 0 || config.RingMinRatio != 0) {
    u64 limits = ReadMsr(RingRatioLimits::Msr);
    if (config.RingMaxRatio != 0) limits = With(limits, RingRatioLimits::Maximum(config.RingMaxRatio));
    if (config.RingMinRatio != 0) limits = With(limits, RingRatioLimits::Minimum(config.RingMinRatio));
    WriteMsr(RingRatioLimits::Msr, limits);
  }

  const bool wanted = !config.Flags.Command19Bit1Clear;
  const Result<u32> current = OcRead(Overclocking, Setting19::Read);
  if (current && Setting19::Bit1.IsSet(*current) != wanted) {
    OcWrite(Overclocking, Setting19::Write, Setting19::Bit1(wanted));
  }
  return StatusOf(current);
}

// Returns whether the limit has changed.
bool SyncDomainLimit(u8 domain, u32 limit) {
  const Result<u32> current = OcRead(Pcode, OcBuildCommand(DomainLimit::Read, domain));
  if (!current || DomainLimit::Limit.Get(*current) == limit) return false;
  return OcWrite(Pcode, OcBuildCommand(DomainLimit::Write, domain), limit).has_value();
}

Status CpuOcProgramDomainLimits(const CpuOverclockConfig& config, bool& resetNeeded) {
  const struct {
    u8 Domain;
    u32 Limit;
  } limits[] = {{0, config.Flags.Domain0Limit},
                {1, config.Limits.Domain1},
                {2, config.Limits.Domain2},
                {4, config.Limits.Domain4},
                {6, config.Limits.Domain6}};
  for (const auto [domain, limit] : limits) resetNeeded |= SyncDomainLimit(domain, limit);

  const auto wanted = Setting1B::First(config.Flags.Command1BFirst) | Setting1B::Second(config.Flags.Command1BSecond);
  const Result<u32> current = OcRead(Overclocking, Setting1B::Read);
  if (current && With(*current, wanted) != *current) OcWrite(Overclocking, Setting1B::Write, wanted);

  return StatusOf(OcWrite(Overclocking, Setting15::Write, Setting15::Bit2(config.Flags.Command15Bit2)));
}

// False also for a domain that cannot be overclocked.
Result<bool> NeedsWriting(const OcVfItem& wanted) {
  const Result<OcCapabilities> capabilities = OcGetCapabilities(wanted.Domain);
  if (!capabilities) return Failure(capabilities.error());
  if (capabilities->Flags == 0) return false;
  const Result<OcVfItem> current = OcGetVfItem(wanted.Domain);
  if (!current) return Failure(current.error());
  return *current != wanted;
}

// No voltage changes without the watchdog, which gets the machine back if it cannot run with the new one.
Status CpuOcApplyCoreVfItem(const CpuOverclockConfig& config) {
  const auto watchdog = LocatePpi<WatchdogPpi>();
  RETURN_IF_ERROR(watchdog);

  const bool mode = config.Flags.CoreVoltageMode;
  OcVfItem item{.MaxRatio = config.CoreMaxRatio,
                .VoltageMode = mode,
                .TargetMv = mode ? config.CoreMode1TargetMv : config.CoreMode0TargetMv,
                .OffsetMv = config.CoreOffsetMv,
                .Domain = CoreDomain};
  if (const Result<bool> differs = NeedsWriting(item); !differs.value_or(false)) return StatusOf(differs);

  (*watchdog)->ReloadAndStart(GuardSeconds);
  OcSetVfItem(item);
  item.Domain = CoreCompanionDomain;
  return StatusOf(OcSetVfItem(item));
}

constexpr OcVfItem MakeItem(u8 domain, u8 maxRatio, bool mode, SaOverclockConfig::Voltage voltage) {
  return {maxRatio, mode, mode ? voltage.Mode1TargetMv : voltage.Mode0TargetMv, voltage.OffsetMv, domain};
}

void ApplySystemAgentItems(const SaOverclockConfig& config) {
  const auto watchdog = LocatePpi<WatchdogPpi>();
  const u32 option = config.Flags.PcodeOption;
  if (OcRead(Pcode, PcodeOption::Read) != option) OcWrite(Pcode, PcodeOption::Write, option);
  if (!watchdog) return;

  const OcVfItem items[] = {
      MakeItem(1, config.Domain1MaxRatio, config.Flags.Domain1VoltageMode, config.Domain1),
      MakeItem(3, config.Domain3MaxRatio, config.Flags.Domain3VoltageMode, config.Domain3),
      {.OffsetMv = config.Domain4OffsetMv, .Domain = 4},
  };
  for (const OcVfItem& item : items) {
    if (!NeedsWriting(item).value_or(false)) continue;
    (*watchdog)->ReloadAndStart(GuardSeconds);
    OcSetVfItem(item);
  }
}

}  // namespace

Status CpuOcInit(ConfigBlockTable& table) {
  PostCode(PostStart);
  const auto* config = FindConfigBlock<CpuOverclockConfig>(table);
  if (config == nullptr || !config->Flags.Enable) return Status::Success;

  bool resetNeeded = false;
  CpuOcProgramRingLimits(*config);
  CpuOcProgramDomainLimits(*config, resetNeeded);
  const Status status = CpuOcApplyCoreVfItem(*config);
  if (resetNeeded) {
    PostCode(PostResetting);
    CpuResetRequest(CpuReset::Warm);
  }
  return status;
}

Status CpuOcApplyVfItems(const SaOverclockConfig& config) {
  if (config.Flags.Enable) ApplySystemAgentItems(config);
  return CpuOcWatchdogReset();
}

Status CpuOcWatchdogReset() {
  const u32 signature = GetCpuSignature();
  if (signature == CpuSignature806E0 || signature == CpuSignature406E0) return Status::Success;
  const auto watchdog = LocatePpi<WatchdogPpi>();
  RETURN_IF_ERROR(watchdog);
  // The last try ended in a time-out: another would too.
  if ((*watchdog)->CheckStatus()) return Status::Success;
  if (const Result<bool> wanted = MeSendFlagQuery(); !wanted.value_or(false)) return StatusOf(wanted);

  (*watchdog)->ReloadAndStart(GuardSeconds);
  (*watchdog)->AllowKnownReset();
  ResetSystem2(ResetType::Warm);
  Halt();
}

}  // namespace vey
