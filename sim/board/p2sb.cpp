#include "sim/board/p2sb.h"

#include "sim/board/pch.h"

namespace sim {
namespace {

constexpr u32 HpetDecode = 0x60;  // bit 7 enable, bits 1:0 address
constexpr u32 MessageAddress = 0xD0;
constexpr u32 MessageData = 0xD4;
constexpr u32 MessageStatus = 0xD8;  // the routing id is in the high half
constexpr u32 MessageAddressHigh = 0xDC;
constexpr u32 Busy = 1;
constexpr u32 ResponseBits = 0b110;
constexpr u32 NotSupported = 0b010;
constexpr u32 Control = 0xE0;
constexpr unsigned HiddenBit = 8;

enum Opcode { ConfigRead = 4, ConfigWrite = 5 };

}  // namespace

// An earlier boot phase has turned the HPET's decoding on.
P2sb::P2sb(Board& board)
    : Function(board.Get<Pci>().Add(31, 1, 0xA1208086, 0x05800000)),
      HideAtReset(board.Description().Pch.P2sbHidden),
      hpet_(board.Get<Hpet>()) {
  RegisterFile& config = Function.Config;
  Function.DefineBar(SidebandBar, 0x1000000, 0b100);
  config.Define(HpetDecode, {.Default = 0x80});
  config.OnWrite(HpetDecode, [this](auto) { PlaceHpet(); });

  // A message is under way until the firmware next looks. It was built from the registers as they stood when its
  // busy bit was set, and they must not change until it has gone.
  config.Define(MessageStatus, {.ReadOnly = ResponseBits});
  config.OnRead(MessageStatus, [this] {
    if (Function.Config[MessageStatus] & Busy) Deliver();
  });
  for (const u32 offset : {MessageAddress, MessageData, MessageStatus, MessageAddressHigh}) {
    config.OnWrite(offset, [&board, &config, offset](RegisterFile::Written written) {
      const u32 status = offset == MessageStatus ? written.Old : config[MessageStatus];
      if (status & Busy) board.ProtocolFault("P2SB: message register written while a message is under way");
    });
  }

  Function.Visible = [&config] { return !BitSet(config[Control], HiddenBit); };
  Function.WhileHidden = [&config](Cycle& cycle, u32 offset) {
    if (cycle.Write && offset == Control + 1) config.Access(cycle, offset);
  };

  if (board.Get<Pch>().IsLp) return;
  for (const u8 fid : {0xC9, 0xCA}) Route(0xCB, fid, board.NewRegisters(0x100));
}

void P2sb::Reset(ResetKind) {
  if (HideAtReset) Function.Config.SetBit(Control, HiddenBit, true);
  hiddenAtReset_ = Hidden();
  PlaceHpet();
}

bool P2sb::Hidden() const { return !Function.Visible(); }

void P2sb::PlaceHpet() {
  const u32 decode = Function.Config[HpetDecode];
  hpet_.Base = BitSet(decode, 7) ? std::optional(0xFED00000 + Bits(decode, 1, 0) * 0x1000) : std::nullopt;
}

void P2sb::Deliver() {
  RegisterFile& config = Function.Config;
  u32& status = config[MessageStatus];
  const u32 opcode = Bits(status, 15, 8);
  const auto target = functions_.find({Bits(config[MessageAddress], 31, 24), Bits(status, 23, 16)});
  const bool allBytes = Bits(status, 31, 28) == 0xF;

  status &= ~(Busy | ResponseBits);
  if (target == functions_.end() || !allBytes || (opcode != ConfigRead && opcode != ConfigWrite)) {
    status |= NotSupported;
    return;
  }
  Cycle cycle{.Write = opcode == ConfigWrite, .Size = 4, .Value = config[MessageData]};
  target->second->Access(cycle, Bits(config[MessageAddress], 15, 0));
  config[MessageData] = cycle.Value;
}

}  // namespace sim
