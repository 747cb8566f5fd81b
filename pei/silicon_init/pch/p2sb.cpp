#include "pei/silicon_init/pch/p2sb.h"

#include <utility>

#include "base/bits.h"

namespace vey {
namespace {

struct MessageAddress : Register<0xD0> {
  static constexpr Field<15, 0> Offset16{};
  static constexpr Field<31, 24> Port{};
};
struct MessageData : Register<0xD4> {};
struct MessageStatus : Register<0xD8, u16> {
  static constexpr Bit<0> Busy{};
  static constexpr Field<2, 1> Response{};
  static constexpr Bit<7> Posted{};
  static constexpr Field<15, 8> Opcode{};
};
struct MessageRouting : Register<0xDA, u16> {
  static constexpr u16 FixedBits = 0xF000;
};
struct MessageAddressHigh : Register<0xDC> {};

// The only register that a hidden bridge still takes a write to.
struct P2sbHide : Register<0xE1, u8> {};

// Sets of opcodes.
constexpr u32 LastOpcode = 0x13;
constexpr u32 ValidOpcodes = 0xFF | BitAt(LastOpcode);
constexpr u32 OpcodesThatSendData = BitAt(5) | BitAt(7) | BitAt(LastOpcode);
constexpr u32 OpcodesThatReturnData = BitAt(4) | BitAt(6);

constexpr bool IsAmong(SidebandOpcode opcode, u32 set) {
  return std::to_underlying(opcode) <= LastOpcode && HasBit(set, std::to_underlying(opcode));
}

// The status that showed the bridge idle.
Result<u16> WaitUntilIdle(u32 maxPolls) {
  for (u32 poll = 0; poll < maxPolls; ++poll) {
    const u16 status = P2sbPci.Read<MessageStatus>();
    if (!MessageStatus::Busy.IsSet(status)) return status;
  }
  return Failure(Status::DeviceError);
}

void StartMessage(const SidebandMessage& message) {
  P2sbPci.Write<MessageAddress>(MessageAddress::Port(message.Port) | MessageAddress::Offset16(message.Offset));
  P2sbPci.Write<MessageAddressHigh>(static_cast<u32>(message.Offset >> MessageAddress::Offset16.Range.Width));
  P2sbPci.Update<MessageStatus>(MessageStatus::Opcode(message.Opcode) | MessageStatus::Posted(false));
  P2sbPci.Write<MessageRouting>(MessageRouting::FixedBits | message.Fid);
  P2sbPci.Write<MessageData>(IsAmong(message.Opcode, OpcodesThatSendData) ? message.Data : 0);
  P2sbPci.Update<MessageStatus>(MessageStatus::Busy(true));
}

}  // namespace

bool P2sbUnhide() {
  const bool visible = IsPciFunctionPresent(P2sbPci);
  if (!visible) P2sbPci.Write<P2sbHide>(0);
  return visible;
}

VisibleP2sb::~VisibleP2sb() {
  if (!wasVisible_) P2sbPci.Write<P2sbHide>(1);
}

Status P2sbSidebandMessage(SidebandMessage& message, u32 maxPolls) {
  if (!IsAmong(message.Opcode, ValidOpcodes)) return Status::InvalidParameter;
  const VisibleP2sb visible;

  message.Response = SidebandMessage::NoResponse;
  RETURN_IF_ERROR(WaitUntilIdle(maxPolls));
  StartMessage(message);
  const Result<u16> status = WaitUntilIdle(maxPolls);
  RETURN_IF_ERROR(status);

  message.Response = MessageStatus::Response.Get(*status);
  if (message.Response != 0) return Status::DeviceError;
  if (IsAmong(message.Opcode, OpcodesThatReturnData)) message.Data = P2sbPci.Read<MessageData>();
  return Status::Success;
}

u8 GetHpetAddressSelect() {
  const VisibleP2sb visible;
  return HpetDecode::AddressSelect.Get(P2sbPci.Read<HpetDecode>());
}

u32 GetHpetMmioBase() { return HpetBase + GetHpetAddressSelect() * HpetWindowSize; }

}  // namespace vey
