/*
 * Plays the ME's end of the message interface over two rings of dwords. Host writes collect in one
 * ring until the host raises an interrupt, when complete packets are taken out and joined into
 * messages for OnMessage. Answers queue as whole packets and move into the other ring as room
 * allows. A reset empties both rings and the queues but keeps the record of messages received.
 */
#include "sim/board/heci.h"

#include <fmt/core.h>

namespace sim {
namespace {

constexpr u32 Bar = 0x10;

constexpr u32 WriteWindow = 0x00;
constexpr u32 HostControl = 0x04;
constexpr u32 ReadWindow = 0x08;
constexpr u32 MeControl = 0x0C;
enum ControlBit : unsigned { InterruptStatus = 1, InterruptGenerate = 2, Ready = 3, ResetRequest = 4 };

constexpr u32 D0i3Control = 0x800;
constexpr unsigned D0i3InProgress = 0;
constexpr u64 D0i3ChangeNs = 100'000;

constexpr unsigned Complete = 31;

// Rounds up to whole dwords: 5 bytes take 2, and 0 bytes take none.
constexpr usize PayloadDwords(u32 header) { return (Bits(header, 24, 16) + 3) / 4; }

}  // namespace

u32 HeciFunction::Ring::Take() {
  // An empty ring gives all ones and leaves ReadPointer alone, so the pointers still agree with
  // the contents.
  if (Dwords.empty()) return ~0u;
  const u32 dword = Dwords.front();
  Dwords.pop_front();
  ++ReadPointer;
  return dword;
}

HeciFunction::HeciFunction(Board& board, u8 number)
    : Function(board.Get<Pci>().Add(22, number, 0xA13A8086 + (number << 16), 0x07800000)),
      Registers(board.NewRegisters(0x1000)),
      board_(board),
      number_(number) {
  Function.DefineBar(Bar, 0x1000, 0b100);

  // The buffers are rings of dwords: a write into a full one, or a read from an empty one, takes a slot that is
  // not the host's.
  Registers.OnWrite(WriteWindow, [this](RegisterFile::Written written) {
    if (!BitSet(Registers[HostControl], Ready)) Fault("message written while the host side is not ready");
    if (toMe_.Dwords.size() >= Depth) return Fault("message written into a full buffer");
    toMe_.Dwords.push_back(written.Bits);
  });
  Registers.OnRead(ReadWindow, [this] {
    if (toHost_.Dwords.empty()) Fault("answer read from an empty buffer");
    Registers[ReadWindow] = toHost_.Take();
  });

  // InterruptGenerate never sticks in the register, which is why OnHostControl is given the
  // written bits instead.
  Registers.Define(HostControl, {.ReadOnly = 0xFFFFFF00 | 1 << InterruptGenerate, .ClearOnOne = 1 << InterruptStatus});
  Registers.OnWrite(HostControl, [this](RegisterFile::Written written) { OnHostControl(written.Bits); });
  Registers.OnRead(HostControl, [this] {
    // The pointers are eight bits wide and wrap, so their difference modulo 256 is the fill level.
    // With a depth of 32, one dword written after a reset gives 0x20010000 plus the low control
    // bits.
    Registers[HostControl] = u32{Depth} << 24 | toMe_.Pointers() | Bits(Registers[HostControl], 7, 0);
  });
  Registers.OnRead(MeControl, [this] {
    Registers[MeControl] = u32{Depth} << 24 | toHost_.Pointers() | MeWantsReset << ResetRequest | MeReady << Ready;
  });

  const Clock& clock = board.Clock();
  Registers.OnWrite(D0i3Control, [this, &clock](auto) {
    if (clock.NowNs() < settledAtNs_) Fault("power state changed while a change is in progress");
    settledAtNs_ = clock.NowNs() + D0i3ChangeNs;
  });
  Registers.OnRead(D0i3Control,
                   [this, &clock] { Registers.SetBit(D0i3Control, D0i3InProgress, clock.NowNs() < settledAtNs_); });
}

bool HeciFunction::Decode(Cycle& cycle) {
  const auto base = Function.MemoryBase(Bar);
  // The upper half of the 64-bit BAR must be zero, as only a 32-bit base is decoded.
  return base && Function.Config[Bar + 4] == 0 && Registers.Decode(cycle, Space::Memory, *base);
}

void HeciFunction::Fault(std::string_view rule) {
  // Functions 0 and 1 are reported as HECI1 and HECI2, and function 4 as HECI3.
  board_.ProtocolFault(fmt::format("HECI{}: {}", number_ == 4 ? 3 : number_ + 1, rule));
}

void HeciFunction::Reset() {
  toMe_ = toHost_ = {};
  unsent_.clear();
  partial_.clear();
}

// The ME looks at its side only when it is interrupted.
void HeciFunction::OnHostControl(u32 written) {
  if (!BitSet(written, InterruptGenerate)) return;
  // Reset is tested before Ready, so a write with both bits resets. Ready is then cleared, and the
  // host must set it again before it writes a message.
  if (BitSet(written, ResetRequest)) {
    Reset();
    ++Resets;
    MeWantsReset = false;
    Registers.SetBit(HostControl, Ready, false);
    Registers.SetBit(HostControl, InterruptStatus, true);
  } else if (BitSet(written, Ready) && MeReady) {
    TakePackets();
    if (!toMe_.Dwords.empty()) Fault("interrupt raised before the whole packet was written");
    // Reading an answer does not refill the ring; this interrupt is the host's way to get packets
    // that were waiting for room.
    FeedPackets();
  }
}

void HeciFunction::TakePackets() {
  // The comparison is strict because the header takes a dword too: 8 bytes of payload need 3
  // dwords. An incomplete packet stays in the ring untouched.
  while (!toMe_.Dwords.empty() && toMe_.Dwords.size() > PayloadDwords(toMe_.Dwords.front())) {
    const u32 header = PacketHeaders.emplace_back(toMe_.Take());
    u32 dword = 0;
    for (u32 index = 0; index < Bits(header, 24, 16); ++index) {
      if (index % 4 == 0) dword = toMe_.Take();
      // Bytes come out lowest first: index 5 is bits 15:8 of the second dword.
      partial_.push_back(dword >> index % 4 * 8);
    }
    if (!BitSet(header, Complete)) continue;
    // Set before OnMessage runs, so that an answer sent from inside it carries this message's
    // addresses.
    addresses_ = Bits(header, 15, 0);
    Messages.emplace_back(Bits(header, 15, 8), Bits(header, 7, 0), std::exchange(partial_, {}));
    if (OnMessage) OnMessage(Messages.back());
  }
}

void HeciFunction::SendPacket(std::span<const u8> payload, bool complete) {
  // The payload must be shorter than 512 bytes to fit its field, and the packet with its header
  // must fit in Depth, or it blocks those queued behind it.
  const u32 header = u32{complete} << Complete | payload.size() << 16 | addresses_;
  std::vector<u32>& packet = unsent_.emplace_back(1 + PayloadDwords(header), 0xEEEEEEEE);
  packet[0] = header;
  std::ranges::copy(payload, reinterpret_cast<u8*>(packet.data() + 1));
  FeedPackets();
}

void HeciFunction::FeedPackets() {
  // Stops at the first packet that does not fit, which keeps the order.
  for (; !unsent_.empty() && toHost_.Dwords.size() + unsent_.front().size() <= Depth; unsent_.pop_front()) {
    toHost_.Dwords.insert(toHost_.Dwords.end(), unsent_.front().begin(), unsent_.front().end());
  }
}

}  // namespace sim
