/*
 * Models the power management function: its configuration space, an ACPI block in I/O space, a
 * PWRM block in memory space and the reset port. Software's writes end in requests to the board to
 * power off or reset. On the way back up, Reset and the sticky bits tell firmware what kind of
 * start this is.
 */
#include "sim/board/pmc.h"

namespace sim {
namespace {

constexpr u32 AcpiBase = 0x40;
constexpr u32 DecodeControl = 0x44;  // bit 7 ACPI, bit 8 PWRM
constexpr u32 PwrmBase = 0x48;
constexpr u32 GeneralA = 0xA0;
constexpr unsigned DramInSelfRefresh = 21;
constexpr unsigned DramInitialized = 23;
constexpr u32 GeneralB = 0xA4;
constexpr u32 DramResetReleased = 1u << 26;
constexpr u32 ExtendedTest = 0xAC;
constexpr unsigned GlobalReset = 20;

constexpr u32 CpuControl = 0xEC;  // in PWRM

constexpr u32 Pm1Status = 0x00;
constexpr unsigned WakeStatus = 15;
constexpr u32 Pm1Control = 0x04;
constexpr unsigned SleepEnable = 13;
constexpr u32 SleepTypeS3 = 5 << 10;
constexpr u32 PmTimer = 0x08;
// At this rate the 24-bit timer wraps after about 4.7 seconds.
constexpr u64 PmTimerHertz = 3'579'545;

constexpr u32 ResetPort = 0xCF9;

}  // namespace

// An earlier boot phase has opened the ACPI and PWRM windows.
Pmc::Pmc(Board& board)
    : Function(board.Get<Pci>().Add(31, 2, 0xA1218086, 0x05800000)),
      Acpi(board.NewRegisters(0x100)),
      Pwrm(board.NewRegisters(0x10000)),
      board_(board) {
  RegisterFile& config = Function.Config;
  // Only bits 15 to 8 can be written, so the block moves in steps of 0x100. Bit 0 marks an I/O
  // address, and Decode masks it off.
  config.Define(AcpiBase, {.Default = 0x1801, .ReadOnly = 0xFFFF00FF});
  config.Define(DecodeControl, {.Default = 0x180});
  config.Define(PwrmBase, {.Default = 0xFE000000, .ReadOnly = 0xFFFF});
  // The self-refresh bit is closed to the bus because Reset sets it through SetBit, which ignores
  // traits.
  config.Define(GeneralA,
                {.ReadOnly = 1u << DramInSelfRefresh, .Sticky = 1u << DramInitialized, .Survives = ResetKind::Global});
  config.Define(GeneralB, {.Sticky = DramResetReleased, .Survives = ResetKind::Resume});

  Pwrm.Define(CpuControl, {.Sticky = 0b11, .Survives = ResetKind::Global});

  Acpi.Define(Pm1Status, {.ClearOnOne = 0xFFFF});
  Acpi.OnWrite(Pm1Control, [this](auto) {
    if (BitSet(Acpi[Pm1Control], SleepEnable)) board_.PowerOff();
  });
  // It times many short waits in a row, so reading it must not hurry the clock.
  Acpi.OnRead(PmTimer, [this] { Acpi[PmTimer] = Bits(board_.Clock().NowNs() * PmTimerHertz / 1'000'000'000, 23, 0); });
}

void Pmc::MarkDramInitialized() { Function.Config.SetBit(GeneralA, DramInitialized, true); }

// Has to run after the register files' own reset, which would put these bits back to their
// defaults.
void Pmc::Reset(ResetKind kind) {
  Function.Config.SetBit(GeneralA, DramInSelfRefresh, kind <= ResetKind::Resume);
  if (kind != ResetKind::Resume) return;
  Acpi.SetBit(Pm1Status, WakeStatus, true);
  // Leaves the sleep type as S3 with SleepEnable clear, so firmware can tell a resume. Direct
  // access runs no write hook.
  Acpi[Pm1Control] = SleepTypeS3;
}

// Bit 2 triggers the reset. With the global bit clear, 0x02 does nothing, 0x06 asks for a warm
// reset and 0x0E for a cold one.
void Pmc::OnResetPort(u8 value) {
  if (!BitSet(value, 2)) return;
  if (BitSet(Function.Config[ExtendedTest], GlobalReset)) board_.RequestReset(ResetKind::Global);
  board_.RequestReset(BitSet(value, 3) ? ResetKind::Cold : ResetKind::Warm);
}

bool Pmc::Decode(Cycle& cycle) {
  // Tested ahead of the windows, so the port answers whatever DecodeControl holds. Reads give 0.
  if (cycle.Hits(Space::Io, ResetPort, 1)) {
    if (cycle.Write) OnResetPort(cycle.Value);
    cycle.Value = 0;
    return true;
  }
  const RegisterFile& config = Function.Config;
  return (BitSet(config[DecodeControl], 7) && Acpi.Decode(cycle, Space::Io, config[AcpiBase] & 0xFF00)) ||
         (BitSet(config[DecodeControl], 8) && Pwrm.Decode(cycle, Space::Memory, config[PwrmBase]));
}

}  // namespace sim
