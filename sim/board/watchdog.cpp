/*
 * Asks for a global reset when a deadline in simulated time has passed. Writes to the control
 * register set the deadline, which is compared with the clock on bus cycles, or reached at once by
 * moving the clock forward when the processor halts. The expired bit is set before the reset
 * request, as nothing after that request runs.
 */
#include "sim/board/watchdog.h"

#include "sim/board/pmc.h"

namespace sim {
namespace {

constexpr u32 ControlOffset = 0x54;  // in the ACPI block
constexpr unsigned Enabled = 14;
constexpr u32 Scratch = 0xFF << 16;
constexpr u32 StatusBits = 3 << 24;
constexpr u32 Expired = 1 << 25;
constexpr unsigned ReloadBit = 31;

}  // namespace

Watchdog::Watchdog(Board& board) : Control(board.Get<Pmc>().Acpi[ControlOffset]), board_(board) {
  RegisterFile& acpi = board.Get<Pmc>().Acpi;
  acpi.Define(ControlOffset, {.ReadOnly = 1u << ReloadBit,
                              .ClearOnOne = StatusBits,
                              .Sticky = Scratch | StatusBits,
                              .Survives = ResetKind::Global});
  acpi.OnWrite(ControlOffset, [this](RegisterFile::Written written) {
    if (BitSet(written.Bits, ReloadBit) || (IsRunning() && !BitSet(written.Old, Enabled))) Reload();
  });
}

bool Watchdog::IsRunning() const { return BitSet(Control, Enabled); }

// Most boots never start it, and need not pay for a look at the clock on every cycle.
void Watchdog::Reload() {
  // The field holds seconds less one: 0 gives 1 second, 0x3FF gives 1024.
  deadlineNs_ = board_.Clock().NowNs() + (Bits(Control, 9, 0) + 1) * u64{1'000'000'000};
  if (std::exchange(watchesBus_, true)) return;
  board_.Observers.emplace_back([this](const Cycle&) {
    if (IsRunning() && board_.Clock().NowNs() >= deadlineNs_) Expire();
  });
}

void Watchdog::OnHalt() {
  if (!IsRunning()) return;
  // The min keeps this unsigned difference at 0 when the deadline has already passed.
  board_.Clock().Advance(deadlineNs_ - std::min(deadlineNs_, board_.Clock().NowNs()));
  Expire();
}

void Watchdog::Expire() {
  Control |= Expired;
  board_.RequestReset(ResetKind::Global);
}

}  // namespace sim
