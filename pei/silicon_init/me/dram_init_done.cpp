#include "pei/silicon_init/me/dram_init_done.h"

#include "pei/include/pch_config.h"
#include "pei/include/post_code.h"
#include "pei/silicon_init/me/firmware_tpm.h"
#include "pei/silicon_init/me/heci_registers.h"
#include "pei/silicon_init/me/me_status.h"
#include "pei/silicon_init/me/messages.h"
#include "pei/silicon_init/txt/txt_work.h"

namespace vey {
namespace {

enum : u16 { PostStart = 0x0E01, PostDone = 0x0E21, PostNoPolicy = 0x0E81, PostMessageFailed = 0x0EA1 };

// In the host bridge: the ME's share of DRAM.
struct MeSegmentBaseLow : Register<0x70> {};
struct MeSegmentBaseHigh : Register<0x74> {};

struct DramInitDoneData {
  static constexpr Field<15, 0> BaseMb{};
  static constexpr Field<31, 24> Status{};
  static constexpr Bit<28> AlwaysSet{};  // inside Status
};

u32 BuildData(const MePreMemConfig& config, DramInitStatus status) {
  constexpr u8 CallerStatusMask = 0x7F;
  const u32 forced = config.Flags.DramInitDoneStatus;
  const u32 statusByte = forced != 0 ? forced - 1 : std::to_underlying(status) & CallerStatusMask;
  const u32 low = HostBridgePci.Read<MeSegmentBaseLow>();
  const u64 base = u64{HostBridgePci.Read<MeSegmentBaseHigh>()} << 32 | low;
  return DramInitDoneData::BaseMb(base / MiB) | DramInitDoneData::Status(statusByte) |
         DramInitDoneData::AlwaysSet(true);
}

bool IsInDebugMode() { return MeStatus1::ModeOf(Heci1Pci.Read<MeStatus1>()) == MeOperationMode::Debug; }

bool RunsFirmwareTpm() {
  return GetMeFwState() != MeFwState::AlternateMode && MeStatus1::ErrorCode.Get(Heci1Pci.Read<MeStatus1>()) == 0 &&
         IsFirmwareTpmSelected();
}

}  // namespace

Status MeDramInitDoneFlow(DramInitStatus status, u32 value) {
  PostCode(PostStart);
  const auto policy = LocatePpi<SiliconPolicyPpi>();
  if (!policy) {
    PostCode(PostNoPolicy);
    return policy.error();
  }
  const auto* config = FindConfigBlock<MePreMemConfig>(**policy);
  if (config == nullptr || !config->Flags.SendDramInitDone || IsInDebugMode()) {
    PostCode(PostDone);
    return Status::Success;
  }

  if (RunsFirmwareTpm() && status != DramInitStatus::NoMemory) PttHandshake(value);

  const Result<MeResetAction> action = MeSendDramInitDone(BuildData(*config, status));
  Heci1Pci.Read<MeStatus2>();
  if (action && IsReset(*action)) MePerformRequestedReset(*action);

  InstallMarkerPpi<MeDramInitDonePpi>();
  PostCode(action ? PostDone : PostMessageFailed);
  return Status::Success;
}

}  // namespace vey
