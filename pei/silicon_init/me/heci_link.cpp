#include "pei/silicon_init/me/heci_link.h"

#include "pei/include/pch_config.h"
#include "pei/silicon_init/pch/p2sb.h"

namespace vey {
namespace {

constexpr u32 HandshakeLimitMs = 15'000;
constexpr u32 PacketLimitMs = 5'000;
constexpr u32 HpetTicksPerMs = 24'000;
constexpr u32 Dword = sizeof(u32);

struct HpetCounter : Register<0xF0> {};

// Each side describes the buffer that it writes.
struct BufferControl {
  static constexpr Bit<1> InterruptStatus{};  // write 1 to clear
  static constexpr Bit<2> InterruptGenerate{};
  static constexpr Bit<3> Ready{};
  static constexpr Bit<4> Reset{};
  static constexpr Field<15, 8> ReadPointer{};
  static constexpr Field<23, 16> WritePointer{};
  static constexpr Field<31, 24> Depth{};  // dwords

  static constexpr u8 Used(u32 control) { return WritePointer.Get(control) - ReadPointer.Get(control); }
};

struct HostWriteWindow : Register<0x00> {};
struct HostControl : Register<0x04>, BufferControl {};
struct MeReadWindow : Register<0x08> {};
struct MeControl : Register<0x0C>, BufferControl {};

Status WaitUntil(std::optional<u32> limitMs, auto done) {
  for (HeciTimer timer(limitMs); !done(); timer.Sleep()) {
    if (timer.Expired()) return Status::Timeout;
  }
  return Status::Success;
}

constexpr bool ShowsLife(u32 status1) { return status1 != 0 && status1 != MeAbsent; }

}  // namespace

HeciTimer::HeciTimer(std::optional<u32> limitMs) : limitMs_(limitMs) {
  if (!limitMs) return;
  hpet_ = {GetHpetMmioBase()};
  hpet_.Write<HpetConfiguration>(HpetConfiguration::Enable(true));
  start_ = hpet_.Read<HpetCounter>();
}

bool HeciTimer::Expired() const {
  return limitMs_ && (hpet_.Read<HpetCounter>() - start_ >= *limitMs_ * HpetTicksPerMs || sleptMs_ >= *limitMs_);
}

void HeciTimer::Sleep() {
  MicrosecondDelay(1000);
  ++sleptMs_;
}

std::optional<u32> HeciPacketLimitMs() {
  const auto config = LocateConfigBlock<MePreMemConfig>();
  if (config && !(*config)->Flags.HeciTimeouts) return std::nullopt;
  return PacketLimitMs;
}

Result<HeciLink> HeciLink::Open(HeciDevice device) {
  const MmioBlock config = HeciPci(device);
  if (!IsPciFunctionPresent(config)) return Failure(Status::DeviceError);

  const u32 bar = config.Read<HeciBar>();
  const bool above4Gb = HeciBar::Type.Get(bar) == HeciBar::Wide && config.Read<HeciBarHigh>() != 0;
  if (above4Gb || HeciBar::BaseOf(bar) == 0) return Failure(Status::DeviceError);

  config.Update<PciCommand>(PciCommand::MemoryDecode(true) | PciCommand::BusMaster(true));
  return HeciLink(config, {HeciBar::BaseOf(bar)});
}

bool HeciLink::IsMeReady() const { return MeControl::Ready.IsSet(registers_.Read<MeControl>()); }
bool HeciLink::IsHostReady() const { return HostControl::Ready.IsSet(registers_.Read<HostControl>()); }
bool HeciLink::IsResetNeeded() const { return !IsMeReady() || !IsHostReady(); }

void HeciLink::InterruptMe() const { registers_.Update<HostControl>(HostControl::InterruptGenerate(true)); }

void HeciLink::AnnounceHostReady() const {
  registers_.Update<HostControl>(HostControl::Reset(false) | HostControl::Ready(true) |
                                 HostControl::InterruptGenerate(true));
}

Status HeciLink::HeciInitialize() const {
  if (IsHostReady()) return Status::Success;
  const u32 status = config_.Read<MeStatus1>();
  if (!ShowsLife(status) || MeStatus1::Faulty.IsSet(status)) return Status::DeviceError;
  if (MeStatus1::ModeOf(status) == MeOperationMode::Debug) return Status::Unsupported;

  config_.Update<HeciInterruptDelivery>(HeciInterruptDelivery::Mode(0));
  RETURN_IF_ERROR(HeciWaitMeReady());
  if (!IsHostReady()) AnnounceHostReady();
  return Status::Success;
}

Status HeciLink::HeciReset() const {
  if (!ShowsLife(config_.Read<MeStatus1>())) return Status::DeviceError;

  if (const u32 host = registers_.Read<HostControl>(); !HostControl::Reset.IsSet(host)) {
    registers_.Write<HostControl>(With(
        host, HostControl::InterruptStatus(false) | HostControl::Reset(true) | HostControl::InterruptGenerate(true)));
  }
  const auto interrupted = [this] { return HostControl::InterruptStatus.IsSet(registers_.Read<HostControl>()); };
  RETURN_IF_ERROR(WaitUntil(HandshakeLimitMs, [this] { return !IsHostReady(); }));
  RETURN_IF_ERROR(WaitUntil(HandshakeLimitMs, [this] { return IsMeReady(); }));
  RETURN_IF_ERROR(WaitUntil(HandshakeLimitMs, interrupted));
  AnnounceHostReady();
  return Status::Success;
}

// The ME asks for a reset of the buffers with its own reset bit.
Status HeciLink::HeciWaitMeReady() const {
  u32 me = 0;
  RETURN_IF_ERROR(WaitUntil(HandshakeLimitMs, [&] {
    me = registers_.Read<MeControl>();
    return MeControl::Reset.IsSet(me) || MeControl::Ready.IsSet(me);
  }));
  return MeControl::Reset.IsSet(me) ? HeciReset() : Status::Success;
}

Result<u32> HeciLink::MaxPayload() const {
  const u32 depth = HostControl::Depth.Get(registers_.Read<HostControl>());
  if (depth < 2) return Failure(Status::DeviceError);
  return std::min((depth - 1) * Dword, AlignDown(HeciMessageHeader::Length.Max, Dword));
}

Status HeciLink::HeciWritePacket(u32 header, ByteView payload) const {
  if (IsError(HeciWaitMeReady())) return Status::Timeout;
  const u32 dwords = 1 + DivideRoundingUp(payload.size(), Dword);
  RETURN_IF_ERROR(WaitUntil(HeciPacketLimitMs(), [&] {
    const u32 host = registers_.Read<HostControl>();
    return HostControl::Used(host) + dwords <= HostControl::Depth.Get(host);
  }));

  registers_.Write<HostWriteWindow>(header);
  for (usize offset = 0; offset < payload.size(); offset += Dword) {
    registers_.Write<HostWriteWindow>(LeadingDword(payload.subspan(offset)));
  }
  InterruptMe();
  return IsMeReady() ? Status::Success : Status::DeviceError;
}

Status HeciLink::WaitForDwords(u32 count) const {
  return WaitUntil(HeciPacketLimitMs(), [&] { return MeControl::Used(registers_.Read<MeControl>()) >= count; });
}

Result<u32> HeciLink::HeciReadPacket(Blocking blocking, MutableBytes buffer, bool& bufferWritten) const {
  const u32 me = registers_.Read<MeControl>();
  const u32 depth = MeControl::Depth.Get(me);
  if (MeControl::Used(me) > depth) return Failure(Status::DeviceError);
  if (MeControl::Used(me) == 0 && blocking == Blocking::No) return Failure(Status::NoResponse);

  RETURN_IF_ERROR(WaitForDwords(1));
  const u32 header = registers_.Read<MeReadWindow>();
  const u32 length = HeciMessageHeader::Length.Get(header);
  if (length == 0) {
    registers_.Update<HostControl>(HostControl::InterruptGenerate(true) | HostControl::InterruptStatus(true));
    return header;
  }
  if (length + sizeof(header) > depth * Dword) return Failure(Status::DeviceError);
  if (length > buffer.size()) return Failure(Status::BufferTooSmall);

  RETURN_IF_ERROR(WaitForDwords(DivideRoundingUp(length, Dword)));
  bufferWritten = true;
  for (u32 offset = 0; offset < length; offset += Dword) {
    const u32 dword = registers_.Read<MeReadWindow>();
    std::ranges::copy(BytesOf(dword).first(std::min(Dword, length - offset)), &buffer[offset]);
  }

  // An ME that has reset meanwhile has given us junk; it takes a moment to drop its ready bit.
  MicrosecondDelay(1000);
  if (!IsMeReady()) return Failure(Status::DeviceError);
  InterruptMe();
  return header;
}

}  // namespace vey
