/*
 * Models enough of trusted execution to check how firmware launches the ACM. IPIs written to the
 * APIC move the other processors between running and waiting; GETSEC leaf 2 tests that state and
 * the MTRRs, and records each launch it accepts in Launches. A launch at the wrong moment stops
 * the run. Registers that mirror public fields are filled in when read, so those fields may change
 * at any time.
 */
#include "sim/board/txt.h"

namespace sim {
namespace {

constexpr u32 TxtBase = 0xFED30000;
constexpr u32 ErrorStatus = 0x008;
constexpr u32 ErrorCodeRegister = 0x030;
constexpr u32 Version = 0x200;
constexpr u32 ProductionChipset = 1u << 31;
constexpr u32 ApCount = 0x294;

constexpr u32 AcmFlags = 0x0C;
constexpr u32 AcmDwords = 0x18;

constexpr u32 ApicBase = 0xFEE00000;
constexpr u32 ApicCommand = 0x300;
constexpr u32 InitIpi = 5, StartIpi = 6;

constexpr u32 VariableMtrrs = 10;
constexpr u32 MtrrBase0 = 0x200;
constexpr u32 MtrrDefaultType = 0x2FF;

[[noreturn]] void Fail(const char* why) { throw Stopped{.Cause = Stopped::Crash, .Detail = why}; }

}  // namespace

Txt::Txt(Board& board)
    : Registers(board.NewRegisters(0x1000)),
      cpu_(board.Get<Cpu>()),
      apic_(board.NewRegisters(0x1000)),
      acmHeader_(board.NewRegisters(0x80)) {
  const ProcessorDescription& processor = board.Description().Processor;
  // Four cores with two threads each leave 4 * 2 - 1 = 7 besides the boot processor.
  otherProcessors_ = processor.Cores * processor.ThreadsPerCore - 1;
  // Without TXT the registers still answer, but SMX is not added to CPUID and no GETSEC handler is
  // set here.
  if (processor.HasTxt) {
    constexpr u32 Smx = 1u << 6;
    cpu_.Leaves[{1, 0}][2] |= Smx;
    cpu_.OnGetSec = [this](Cpu::Registers& registers, u32 esi) { GetSec(registers, esi); };
  }
  DefineMsrs();

  Registers.Define(Version, {.Default = ProductionChipset, .ReadOnly = ~0u});
  Registers.OnRead(ErrorStatus, [this] { Registers[ErrorStatus] = SecretsInMemory << 6 | TxtResetHappened; });
  Registers.OnRead(ErrorCodeRegister, [this] { Registers[ErrorCodeRegister] = ErrorCode; });
  acmHeader_.OnRead(AcmFlags, [this] { acmHeader_[AcmFlags] = u32{DebugAcm} << 31; });
  acmHeader_.OnRead(AcmDwords, [this] { acmHeader_[AcmDwords] = AcmSize / 4; });
  apic_.OnWrite(ApicCommand, [this](auto) { SendIpi(apic_[ApicCommand]); });
}

void Txt::DefineMsrs() {
  cpu_.DefineMsr(0x1B, {.Default = ApicBase | 0x900});  // enabled, on the boot processor
  for (u32 index = 0; index < 2 * VariableMtrrs; ++index) cpu_.DefineMsr(MtrrBase0 + index, {});
  cpu_.DefineMsr(MtrrDefaultType, {});
  cpu_.DefineMsr(0x1F5, {});              // the cores' PRMRR mask
  cpu_.DefineMsr(0x2E0, {.Default = 3});  // the cache is temporary RAM
  cpu_.DefineMsr(0x2E6, {});              // unlocks memory
  cpu_.DefineMsr(0x2E7, {});              // says why it is locked
  for (u32 bank = 0; bank < 5; ++bank) cpu_.DefineMsr(0x401 + 4 * bank, {});
}

void Txt::GetSec(Cpu::Registers& registers, u32 esi) {
  constexpr u32 ChipsetAndAllLeaves = 0x1FD;
  if (!BitSet(cpu_.Cr4, 14)) Fail("GETSEC while CR4 forbids it");
  auto& [eax, ebx, ecx, edx] = registers;
  switch (eax) {
    case 0: eax = ChipsetAndAllLeaves; break;
    case 2: EnterAcm(ebx, ecx, esi); break;
    case 6: eax = 0; break;
    default: Fail("an unknown GETSEC leaf");
  }
}

void Txt::EnterAcm(u32 base, u32 size, u32 function) {
  // The others need an INIT after their last start-up IPI: INIT, start-up, INIT, launch passes,
  // but without the second INIT it fails.
  if (otherProcessors_ != 0 && !othersWaitForStart_) Fail("the ACM was entered while other processors ran");
  if (cpu_.MsrValue(MtrrDefaultType) != 0x800) Fail("the ACM was entered with other memory cached");
  Launch launch{.Base = base, .Size = size, .Function = function, .Ipis = ipis_};
  launch.ProcessorsCheckedIn = Bits(Registers[ApCount], 7, 0);
  for (u32 pair = 0; pair < VariableMtrrs; ++pair) {
    const u64 mask = cpu_.MsrValue(MtrrBase0 + 2 * pair + 1);
    // Bit 11 of the mask marks a pair as valid.
    if (BitSet(mask, 11)) launch.Mtrrs.emplace_back(cpu_.MsrValue(MtrrBase0 + 2 * pair), mask);
  }
  Launches.push_back(launch);
  if (function == 0) SecretsInMemory = false;
  if (function == 7) ErrorCode = 0;
}

// A processor that is running already ignores a start-up IPI.
void Txt::SendIpi(u32 command) {
  ipis_.push_back(command);
  const u32 kind = Bits(command, 10, 8);
  if (kind == InitIpi) othersWaitForStart_ = true;
  // The exchange ends the wait, so a second start-up IPI without a new INIT adds nothing to
  // ApCount.
  if (kind == StartIpi && std::exchange(othersWaitForStart_, false)) Registers[ApCount] += otherProcessors_;
}

// Launches, SecretsInMemory and ErrorCode are not touched, so they last through every kind of
// reset.
void Txt::Reset(ResetKind kind) {
  ipis_.clear();
  othersWaitForStart_ = false;
  if (kind == ResetKind::Global) TxtResetHappened = false;
}

bool Txt::Decode(Cycle& cycle) {
  return Registers.Decode(cycle, Space::Memory, TxtBase) || apic_.Decode(cycle, Space::Memory, ApicBase) ||
         acmHeader_.Decode(cycle, Space::Memory, AcmBase);
}

}  // namespace sim
