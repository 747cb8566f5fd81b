/*
 * Models the register handshake through which software claims the locality, wakes the interface
 * and hands over a value. Request and Start take effect when they are next read, so a host that
 * does not poll them makes no progress. A start counts only after the locality has been assigned
 * and Idle has cleared.
 */
#include "sim/board/firmware_tpm.h"

namespace sim {
namespace {

constexpr u32 LocalityState = 0x00;
enum StateBit : unsigned { NotEstablished = 0, Assigned = 1, Valid = 7 };
constexpr u32 LocalityControl = 0x08;
constexpr u32 Request = 0x40;
constexpr u32 Status = 0x44;
constexpr unsigned Idle = 1;
constexpr u32 Start = 0x4C;
constexpr u32 Buffer = 0x80;

}  // namespace

// A request and a command are both under way until the firmware next looks.
FirmwareTpm::FirmwareTpm(Board& board) : Registers(board.NewRegisters(0x1000)) {
  Registers.Define(LocalityState, {.Default = 1 << Valid, .ReadOnly = ~0u});
  Registers.OnRead(LocalityState, [this] { Registers.SetBit(LocalityState, NotEstablished, !Established); });
  Registers.OnWrite(LocalityControl, [this](RegisterFile::Written written) {
    if (BitSet(written.Bits, 0) && GrantsLocality) Registers.SetBit(LocalityState, Assigned, true);
  });

  Registers.Define(Status, {.Default = 1 << Idle, .ReadOnly = ~0u});
  Registers.OnRead(Request, [this] {
    if (BitSet(std::exchange(Registers[Request], 0), 0)) Registers.SetBit(Status, Idle, false);
  });
  Registers.OnRead(Start, [this] {
    // Start is cleared even when it is refused; only a 3 while listening records the word in
    // Buffer.
    const bool listening = BitSet(Registers[LocalityState], Assigned) && !BitSet(Registers[Status], Idle);
    if (std::exchange(Registers[Start], 0) == 3 && listening) Handshakes.push_back(Registers[Buffer]);
  });
}

}  // namespace sim
