#include "pei/silicon_init/smbus/host_controller.h"

#include <utility>

#include "base/bits.h"
#include "base/poll.h"
#include "pei/include/address_map.h"

namespace vey {
namespace {

// --- Configuration space

struct IoBar : Register<0x20> {
  static constexpr Field<15, 5> Base{};
};
struct HostConfiguration : Register<0x40, u8> {
  static constexpr Bit<0> Enable{};
  static constexpr Field<2, 1> Modes{};
  static constexpr Bit<3> Reset{};
  static constexpr Bit<4> Bit4{};
};
struct BusTiming : Register<0x64> {
  static constexpr u32 Setting = 0x0A0A0000;
};

// --- The I/O window

struct HostStatus : Register<0x00, u8> {
  static constexpr Bit<0> Busy{};
  static constexpr Bit<1> Done{};
  static constexpr Bit<2> DeviceError{};
  static constexpr Bit<3> BusError{};
  static constexpr Bit<6> InUse{};  // a semaphore: the read that finds it clear takes it
  static constexpr Bit<7> ByteDone{};
  static constexpr u8 ClearAll = 0xFF;
};
struct HostControl : Register<0x02, u8> {
  static constexpr Field<4, 2> Protocol{};
  static constexpr Bit<5> LastByte{};
  static constexpr Bit<6> Start{};
};
struct HostCommand : Register<0x03, u8> {};
struct SlaveAddress : Register<0x04, u8> {
  static constexpr Bit<0> Read{};
  static constexpr Field<7, 1> Address{};
};
struct Data0 : Register<0x05, u8> {};
struct Data1 : Register<0x06, u8> {};
struct BlockData : Register<0x07, u8> {};
struct AuxiliaryStatus : Register<0x0C, u8> {
  static constexpr Bit<0> CrcError{};
};
struct AuxiliaryControl : Register<0x0D, u8> {
  static constexpr Bit<0> Pec{};
  static constexpr Bit<1> BlockBuffer{};
};

enum class BusProtocol : u8 { Quick, Byte, ByteData, WordData, ProcessCall, Block, I2cRead, BlockProcessCall };

constexpr usize MaxBlockLength = 32;
constexpr usize MaxI2cLength = 256;
constexpr u32 PollUs = 10;
constexpr u32 MaxTransferPolls = 100'000;
constexpr u32 MaxBytePolls = 100;
constexpr u32 MaxAttempts = 3;

using enum SmbusOperation;

constexpr bool IsQuick(SmbusOperation operation) { return operation == QuickRead || operation == QuickWrite; }

// A process call writes first, but is addressed as a read.
constexpr bool IsWrite(SmbusOperation operation) {
  return operation == QuickWrite || operation == SendByte || operation == WriteByte || operation == WriteWord ||
         operation == WriteBlock;
}

class Transaction {
 public:
  Transaction(IoBlock host, const SmbusRequest& request) : host_(host), request_(request) {}

  Status Run() const {
    for (u32 attempt = 0; attempt < MaxAttempts; ++attempt) {
      const Result<BusProtocol> protocol = ChooseProtocol();
      RETURN_IF_ERROR(protocol);
      LoadDataRegisters();
      Start(*protocol);

      constexpr u8 Ended = HostStatus::Done.Mask | HostStatus::DeviceError.Mask | HostStatus::BusError.Mask;
      const Result<u8> status = WaitForStatus(Ended | HostStatus::ByteDone.Mask, MaxTransferPolls);
      RETURN_IF_ERROR(status);
      if (HostStatus::DeviceError.IsSet(*status)) {
        return AuxiliaryStatus::CrcError.IsSet(host_.Read<AuxiliaryStatus>()) ? Status::CrcError : Status::DeviceError;
      }
      if (!HostStatus::BusError.IsSet(*status)) return Collect(*protocol);
      RecoverFromCollision();
    }
    return Status::DeviceError;
  }

 private:
  usize& Length() const { return *request_.Length; }

  Result<BusProtocol> WithFixedLength(usize length, BusProtocol protocol) const {
    if (Length() < length) return Failure(Status::BufferTooSmall);
    Length() = length;
    return protocol;
  }

  Result<BusProtocol> WithBlockLength(BusProtocol protocol) const {
    if (Length() == 0 || Length() > MaxBlockLength) return Failure(Status::InvalidParameter);
    return protocol;
  }

  Result<BusProtocol> WithoutPec(BusProtocol protocol) const {
    if (request_.Pec) return Failure(Status::Unsupported);
    return protocol;
  }

  // Also checks the length, and cuts it to what the protocol moves.
  Result<BusProtocol> ChooseProtocol() const {
    switch (request_.Operation) {
      case QuickRead: return WithoutPec(BusProtocol::Quick);
      case QuickWrite: return BusProtocol::Quick;
      case ReceiveByte:
      case SendByte: return WithFixedLength(1, BusProtocol::Byte);
      case ReadByte:
        if (Length() > MaxI2cLength) return Failure(Status::InvalidParameter);
        return Length() > 1 ? WithoutPec(BusProtocol::I2cRead) : WithFixedLength(1, BusProtocol::ByteData);
      case WriteByte: Length() = 1; return BusProtocol::ByteData;
      case ReadWord:
      case WriteWord: return WithFixedLength(2, BusProtocol::WordData);
      case ProcessCall: return WithFixedLength(2, BusProtocol::ProcessCall);
      case ReadBlock:
      case WriteBlock: return WithBlockLength(BusProtocol::Block);
      case BlockProcessCall: return WithBlockLength(BusProtocol::BlockProcessCall);
    }
    return Failure(Status::InvalidParameter);
  }

  bool SendsBlock() const { return request_.Operation == WriteBlock || request_.Operation == BlockProcessCall; }

  void LoadDataRegisters() const {
    const bool sendsWord = request_.Operation == WriteWord || request_.Operation == ProcessCall;
    if (sendsWord) host_.Write<Data1>(request_.Buffer[1]);
    if (sendsWord || request_.Operation == WriteByte) host_.Write<Data0>(request_.Buffer[0]);
    if (SendsBlock()) host_.Write<Data0>(Length());
  }

  void Start(BusProtocol protocol) const {
    // A whole block is loaded before the start, which only the 32-byte buffer can hold.
    host_.Write<AuxiliaryControl>(AuxiliaryControl::Pec(request_.Pec && protocol != BusProtocol::Quick) |
                                  AuxiliaryControl::BlockBuffer(SendsBlock() || request_.Operation == ReadBlock));
    host_.Read<HostControl>();  // rewinds that buffer
    if (SendsBlock()) {
      for (const u8 byte : ByteView(request_.Buffer, Length())) host_.Write<BlockData>(byte);
    }
    host_.Write<SlaveAddress>(SlaveAddress::Address(request_.Address) |
                              SlaveAddress::Read(!IsWrite(request_.Operation)));

    const u8 command = request_.Operation == SendByte ? request_.Buffer[0] : request_.Command;
    protocol == BusProtocol::I2cRead ? host_.Write<Data1>(command) : host_.Write<HostCommand>(command);
    host_.Write<HostControl>(HostControl::Protocol(protocol) | HostControl::Start(true));
  }

  Result<u8> WaitForStatus(u8 anyOf, u32 maxPolls) const {
    u8 status = 0;
    const bool seen = PollUpTo(maxPolls, PollUs, [&] {
      status = host_.Read<HostStatus>();
      return (status & anyOf) != 0;
    });
    if (!seen) return Failure(Status::Timeout);
    return status;
  }

  void RecoverFromCollision() const {
    host_.Write<HostStatus>(HostStatus::BusError(true));
    host_.Write<HostStatus>(HostStatus::ClearAll);
    host_.Write<AuxiliaryStatus>(AuxiliaryStatus::CrcError(true));
    MicrosecondDelay(PollUs);
  }

  Status Collect(BusProtocol protocol) const {
    if (protocol == BusProtocol::I2cRead) return CollectByteByByte();
    switch (request_.Operation) {
      case ReadWord:
      case ProcessCall: request_.Buffer[1] = host_.Read<Data1>(); [[fallthrough]];
      case ReceiveByte:
      case ReadByte: request_.Buffer[0] = host_.Read<Data0>(); break;
      case WriteBlock: host_.Write<HostStatus>(HostStatus::ByteDone(true)); break;
      case ReadBlock: return CollectBlock();
      case BlockProcessCall: return CollectAnswerBlock();
      default: break;
    }
    return Status::Success;
  }

  // The controller fetches the next byte when the last is acknowledged, so it must know the end one byte ahead.
  Status CollectByteByByte() const {
    for (const usize index : Indexes(Length())) {
      request_.Buffer[index] = host_.Read<BlockData>();
      const usize left = Length() - 1 - index;
      if (left <= 1) host_.Update<HostControl>(HostControl::LastByte(left == 1));
      host_.Write<HostStatus>(HostStatus::ByteDone(true));
      if (left > 0) RETURN_IF_ERROR(WaitForStatus(HostStatus::ByteDone.Mask, MaxBytePolls));
    }
    return Status::Success;
  }

  Status CollectBlock() const {
    const usize capacity = std::exchange(Length(), host_.Read<Data0>());
    return Length() > capacity ? Status::BufferTooSmall : DrainBlockBuffer();
  }

  // The block that was sent and its answer share the 32 bytes.
  Status CollectAnswerBlock() const {
    const u8 count = host_.Read<Data0>();
    if (count == 0) return Status::BufferTooSmall;
    if (count + Length() > MaxBlockLength) return Status::DeviceError;
    Length() = count;
    return DrainBlockBuffer();
  }

  Status DrainBlockBuffer() const {
    for (u8& byte : MutableBytes(request_.Buffer, Length())) byte = host_.Read<BlockData>();
    return Status::Success;
  }

  IoBlock host_;
  const SmbusRequest& request_;
};

Status AcquireHost(IoBlock host) {
  const u8 status = host.Read<HostStatus>();
  if (HostStatus::InUse.IsSet(status)) return Status::Timeout;
  const bool busy = HostStatus::Busy.IsSet(status);
  host.Write<HostStatus>(busy ? HostStatus::ClearAll : status);
  return busy ? Status::Timeout : Status::Success;
}

void ReleaseHost(IoBlock host) {
  host.Write<HostStatus>(HostStatus::ClearAll);
  host.Write<AuxiliaryStatus>(AuxiliaryStatus::CrcError(true));
  host.Write<AuxiliaryControl>(0);
}

}  // namespace

void SmbusEnableHost(u16 ioBase, bool configBit4) {
  SmbusPci.Write<BusTiming>(BusTiming::Setting);
  SmbusPci.Update<IoBar>(IoBar::Base(IoBar::Base.Get(ioBase)));
  SmbusPci.Update<PciCommand>(PciCommand::IoDecode(true));

  if (configBit4) SmbusPci.Update<HostConfiguration>(HostConfiguration::Bit4(true));
  SmbusPci.Update<HostConfiguration>(HostConfiguration::Reset(true));
  SmbusPci.Update<HostConfiguration>(HostConfiguration::Enable(true) | HostConfiguration::Modes(0));
  IoBlock{ioBase}.Write<HostStatus>(HostStatus::ClearAll);
}

Status SmbusExecute(IoBlock host, const SmbusRequest& request) {
  const bool hasBuffer = request.Length != nullptr && request.Buffer != nullptr;
  if (!hasBuffer && !IsQuick(request.Operation)) return Status::InvalidParameter;

  RETURN_IF_ERROR(AcquireHost(host));
  const Status status = Transaction(host, request).Run();
  ReleaseHost(host);
  return status;
}

}  // namespace vey
