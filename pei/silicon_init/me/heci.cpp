#include "pei/silicon_init/me/heci.h"

#include "pei/include/pch_config.h"
#include "pei/silicon_init/me/heci_link.h"
#include "pei/silicon_init/me/me_status.h"
#include "pei/silicon_init/me/message_filter.h"

namespace vey {
namespace {

bool IsFilterOn() {
  const auto config = LocateConfigBlock<MePreMemConfig>();
  return !config || !(*config)->Flags.SkipMessageFilter;
}

u32 TryCount() {
  const auto config = LocateConfigBlock<MePreMemConfig>();
  return !config || (*config)->Flags.SingleHeciTry ? 1 : 3;
}

Status HeciSendCore(HeciDevice device, ByteView message, HeciAddresses addresses) {
  const auto link = HeciLink::Open(device);
  RETURN_IF_ERROR(link);
  if (IsFilterOn() && !HeciIsMessageAllowed(device, LeadingDword(message), addresses)) return Status::Unsupported;
  if (GetMeMode() == MeMode::Override) return Status::Unsupported;
  if (link->IsResetNeeded() && IsError(link->HeciInitialize())) return Status::DeviceError;
  if (IsError(link->HeciWaitMeReady())) return Status::Timeout;

  const Result<u32> maxPayload = link->MaxPayload();
  RETURN_IF_ERROR(maxPayload);
  while (!message.empty()) {
    const ByteView payload = message.first(std::min<usize>(message.size(), *maxPayload));
    message = message.subspan(payload.size());
    const u32 header = HeciMessageHeader::MeAddress(addresses.Me) | HeciMessageHeader::HostAddress(addresses.Host) |
                       HeciMessageHeader::Length(payload.size()) | HeciMessageHeader::Complete(message.empty());
    RETURN_IF_ERROR(link->HeciWritePacket(header, payload));
  }
  return Status::Success;
}

Status PrepareToReceive(const HeciLink& link, Blocking blocking) {
  if (blocking == Blocking::No) {
    if (link.IsResetNeeded()) return Status::DeviceError;
    return link.IsMeReady() ? Status::Success : Status::Timeout;
  }
  if (link.IsResetNeeded() && IsError(link.HeciInitialize())) return Status::DeviceError;
  return IsError(link.HeciWaitMeReady()) ? Status::Timeout : Status::Success;
}

// Returns the length of the message.
Result<u32> HeciReceive(HeciDevice device, Blocking blocking, MutableBytes buffer, bool& bufferWritten) {
  const auto link = HeciLink::Open(device);
  RETURN_IF_ERROR(link);
  RETURN_IF_ERROR(PrepareToReceive(*link, blocking));

  const HeciTimer timer(HeciPacketLimitMs());
  for (u32 collected = 0; collected < buffer.size();) {
    if (timer.Expired()) return Failure(Status::Timeout);
    const Result<u32> header = link->HeciReadPacket(blocking, buffer.subspan(collected), bufferWritten);
    RETURN_IF_ERROR(header);

    const u32 length = HeciMessageHeader::Length.Get(*header);
    const bool complete = HeciMessageHeader::Complete.IsSet(*header);
    const bool emptyMessage = complete && collected == 0;
    if (length == 0 && !emptyMessage) return Failure(Status::NoResponse);
    collected += length;
    if (complete) return collected;
  }
  return Failure(Status::BufferTooSmall);
}

// What a reset of the buffers would not change.
constexpr bool IsFinal(Status status) {
  return status == Status::Success || status == Status::DeviceError || status == Status::Unsupported;
}

// The tries of one operation. Each failed one is followed by a reset of the buffers.
class Tries {
 public:
  explicit Tries(HeciDevice device) : device_(device), left_(TryCount()) {}

  bool ResetForAnother() {
    const auto link = HeciLink::Open(device_);
    return link && !IsError(link->HeciReset()) && --left_ > 0;
  }

 private:
  HeciDevice device_;
  u32 left_;
};

MutableBytes AsBytes(u32* buffer, u32 size) { return {reinterpret_cast<u8*>(buffer), size}; }

Status SendAndReceive(HeciDevice device, u32* message, u32 length, u32* receiveLength, u8 hostAddress, u8 meAddress) {
  const MutableBytes answer = AsBytes(message, *receiveLength);
  bool requestLost = false;
  const auto exchange = [&]() -> Result<u32> {
    RETURN_IF_ERROR(HeciSendCore(device, AsBytes(message, length), {hostAddress, meAddress}));
    return HeciReceive(device, Blocking::Yes, answer, requestLost);
  };

  // Once part of an answer has replaced the request, there is nothing left to send again.
  for (Tries tries(device);;) {
    const Result<u32> received = exchange();
    *receiveLength = received.value_or(0);
    const Status status = StatusOf(received);
    if (IsFinal(status) || !tries.ResetForAnother() || requestLost) return status;
  }
}

Status ReadMessage(HeciDevice device, u32 blocking, u32* buffer, u32* length) {
  const MutableBytes message = AsBytes(buffer, *length);
  bool written = false;
  for (Tries tries(device);;) {
    const Result<u32> received = HeciReceive(device, Blocking{blocking != 0}, message, written);
    *length = received.value_or(0);
    const Status status = StatusOf(received);
    if (blocking == 0 || IsFinal(status) || status == Status::BufferTooSmall || !tries.ResetForAnother()) return status;
  }
}

Status SendMessage(HeciDevice device, const u32* message, u32 length, u8 hostAddress, u8 meAddress) {
  const ByteView bytes(reinterpret_cast<const u8*>(message), length);
  for (Tries tries(device);;) {
    const Status status = HeciSendCore(device, bytes, {hostAddress, meAddress});
    if (IsFinal(status) || !tries.ResetForAnother()) return status;
  }
}

template <auto Query>
Status AnswerInto(u32* answer) {
  if (answer == nullptr) return Status::InvalidParameter;
  const auto value = Query();
  if (value) *answer = static_cast<u32>(*value);
  return StatusOf(value);
}

constexpr HeciPpi Ppi = {
    .SendAndReceive = SendAndReceive,
    .ReadMessage = ReadMessage,
    .SendMessage = SendMessage,
    .Initialize = HeciInitialize,
    .GetMeStatus = AnswerInto<GetMeStatus>,
    .GetMeMode = AnswerInto<GetMeMode>,
};
constexpr PpiDescriptor Descriptor = DescribePpi(&Ppi);

}  // namespace

Status HeciInitialize(HeciDevice device) {
  const auto link = HeciLink::Open(device);
  return link ? link->HeciInitialize() : link.error();
}

Status InstallHeciPpi() { return InstallPpi(Descriptor); }

}  // namespace vey
