#include "pei/silicon_init/me/messages.h"

#include "pei/include/post_code.h"
#include "pei/silicon_init/me/me_status.h"
#include "pei/silicon_init/me/message_filter.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/pch/reset.h"

namespace vey {
namespace {

enum : u16 {
  PostResetRequest = 0x0E06,
  PostResetAccepted = 0x0E26,
  PostResetWrongMode = 0x0E86,
  PostResetNoHeci = 0x0EA6,
  PostResetNotSent = 0x0EC6,
  PostResetRefused = 0x0EE6,
};

constexpr HeciAddresses Client{.Host = 0, .Me = 7};

// A request, and then its answer.
struct Message {
  u32 Header;
  u32 Data;

  bool WasRefused() const { return MeMessageHeader::Result.Get(Header) != 0; }
};

// The lengths are in bytes, with the header.
struct MessageKind {
  u8 Group;
  u8 Command;
  u8 Sent;
  u8 Capacity;
  u8 Needed;  // to reach the end of the field that is used

  constexpr Message With(u32 data) const {
    return {MeMessageHeader::Group(Group) | MeMessageHeader::Command(Command), data};
  }
};

constexpr MessageKind DramInitDone{.Group = 0xF0, .Command = 1, .Sent = 8, .Capacity = 8, .Needed = 5};
constexpr MessageKind FlagQuery{.Group = 0xF1, .Command = 1, .Sent = 8, .Capacity = 8, .Needed = 5};
constexpr MessageKind StatusWordQuery{.Group = 0xF2, .Command = 1, .Sent = 4, .Capacity = 8, .Needed = 6};
constexpr MessageKind GlobalResetRequest{.Group = 0x00, .Command = 0x0B, .Sent = 6, .Capacity = 4, .Needed = 4};
constexpr u32 GlobalResetArguments = 0x0102;

Status Transfer(const HeciPpi& heci, MessageKind kind, Message& message) {
  u32 received = kind.Capacity;
  const Status status =
      heci.SendAndReceive(HeciDevice::Heci1, &message.Header, kind.Sent, &received, Client.Host, Client.Me);
  return !IsError(status) && received < kind.Needed ? Status::DeviceError : status;
}

// `data` goes with the request, and is replaced by that of a good answer.
Status Exchange(MessageKind kind, u32& data) {
  const auto heci = LocatePpi<HeciPpi>();
  if (!heci) return Status::NotFound;
  Message message = kind.With(data);
  const Status status = Transfer(**heci, kind, message);
  RETURN_IF_ERROR(status);
  if (message.WasRefused()) return Status::DeviceError;
  data = message.Data;
  return status;
}

Status Report(u16 postCode, Status status) {
  PostCode(postCode);
  return status;
}

}  // namespace

Result<MeResetAction> MeSendDramInitDone(u32 data) {
  RETURN_IF_ERROR(Exchange(DramInitDone, data));
  return MeResetAction{static_cast<u8>(data)};
}

Result<bool> MeSendFlagQuery() {
  constexpr Bit<0> Flag;
  u32 data = 0;
  RETURN_IF_ERROR(Exchange(FlagQuery, data));
  return Flag.IsSet(data);
}

Status MeQueryStatusWord(u16& chipsetInit) {
  u32 data = 0;
  const Status status = Exchange(StatusWordQuery, data);
  chipsetInit = data;
  return status;
}

Status MeRequestGlobalReset() {
  PostCode(PostResetRequest);
  const auto heci = LocatePpi<HeciPpi>();
  if (!heci) return Report(PostResetNoHeci, Status::NotFound);
  u32 mode = 0;
  if (IsError((*heci)->GetMeMode(&mode)) || MeMode{mode} != MeMode::Normal) {
    return Report(PostResetWrongMode, Status::Unsupported);
  }

  Message message = GlobalResetRequest.With(GlobalResetArguments);
  const Status status = Transfer(**heci, GlobalResetRequest, message);
  if (IsError(status)) return Report(PostResetNotSent, status);
  if (message.WasRefused()) return Report(PostResetRefused, Status::DeviceError);
  return Report(PostResetAccepted, Status::Success);
}

void MePerformRequestedReset(MeResetAction action) {
  constexpr u32 ColdResetGuardSeconds = 2;
  const WatchdogPpi* watchdog = LocatePpi<WatchdogPpi>().value_or(nullptr);
  PmcPci.Update<PmcResetOptions>(PmcResetOptions::GlobalReset(false) | PmcResetOptions::Bit18(false));

  u8 control = With(LegacyPorts.Read<ResetControl>(), ResetControl::Kind(0));
  if (IsReset(action)) control |= action == MeResetAction::Warm ? ResetControl::Warm : ResetControl::Cold;
  if (action == MeResetAction::Cold && watchdog != nullptr) watchdog->ReloadAndStart(ColdResetGuardSeconds);
  if (action == MeResetAction::Global) PmcPci.Update<PmcResetOptions>(PmcResetOptions::GlobalReset(true));

  if (watchdog != nullptr) watchdog->AllowKnownReset();
  LegacyPorts.Write<ResetControl>(control);
}

}  // namespace vey
