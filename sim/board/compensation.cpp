/*
 * Runs a compensation cycle at once, within the register write that carries bit 8 of CycleControl.
 * The cycle reads both target registers and the running transfer time, then packs fresh codes into
 * 0x3A00 to 0x3A10. Targets written afterwards change no code until the next cycle.
 */
#include "sim/board/compensation.h"

#include <cmath>

#include "sim/board/channel/truth.h"
#include "sim/board/channel/view.h"
#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 CycleControl = 0x5F08;
constexpr u32 Targets = 0x3A14;
constexpr u32 SlewTargets = 0x3A18;
constexpr int NearEnd = 4;

}  // namespace

Compensation::Compensation(Board& board)
    : registers_(board.Get<HostBridge>().MchBar), processShift_(DrawProcessShift(board.Description())) {
  registers_.OnWrite(CycleControl, [this](RegisterFile::Written written) {
    if (BitSet(written.Bits, 8)) RunCycle();
  });
}

void Compensation::RunCycle() {
  const u32 targets = registers_[Targets];
  const auto code = [&](double value, int largest) -> u32 {
    // The clamp keeps a code from spilling into its neighbours in the packed registers. Stuck
    // codes include the slews and the fixed code as well.
    return CodesStuckHigh ? largest : std::clamp<int>(std::lround(value), 0, largest);
  };
  const auto resistance = [&](double value) {
    const u32 found = code(value + processShift_, 63);
    CodeNearFieldEnd |= found <= NearEnd || found >= 63 - NearEnd;
    return found;
  };
  // The pull-down half comes out a step above the pull-up half.
  const auto drive = [&](unsigned low, unsigned half) {
    // A field of -3 with a process shift of 2 gives 32 - 6 + 2 = 28, and 29 for the pull-down
    // half.
    return resistance(32.0 + 2 * SignedBits(targets, low + 3, low) + half);
  };
  const auto termination = [&](unsigned half) {
    return resistance(32 + 1.5 * SignedBits(targets, 19, 15) + 8 * BitSet(targets, 3) + half);
  };
  // The code stretches a chain of cells to one transfer: the more cells, the less each is stretched.
  const auto slew = [&](unsigned low, double cellPs, int largest) {
    const u32 field = Bits(registers_[SlewTargets], low + 4, low);
    const u32 cells = (Bits(field, 3, 0) + 1) * (BitSet(field, 4) ? 1 : 2);
    // Six cells, doubled, of 53 ps at 625 ps a transfer: 32 * 625 / 636 gives code 31 of 63.
    return code((largest + 1) / 2.0 * TransferPs(registers_) / (cellPs * cells), largest);
  };

  registers_[0x3A00] = drive(11, 0) | drive(11, 1) << 9 | slew(0, 59, 31) << 20 | code(32, 63) << 26;
  registers_[0x3A04] = termination(0) | termination(1) << 26;
  registers_[0x3A08] = slew(5, 70, 63) | drive(20, 0) << 12 | drive(20, 1) << 18;
  registers_[0x3A0C] = slew(10, 53, 63) | drive(24, 0) << 12 | drive(24, 1) << 18;
  registers_[0x3A10] = slew(15, 53, 31) | drive(28, 0) << 11 | drive(28, 1) << 17;
}

}  // namespace sim
