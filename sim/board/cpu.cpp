/*
 * Answers CPUID from a table, the time stamp counter from the board's virtual clock, GETSEC
 * through a hook, and MSR cycles from a map that other devices fill.
 */
#include "sim/board/cpu.h"

namespace sim {
namespace {

constexpr u32 BaseMhz = 2400;
constexpr u32 Sse2 = 1u << 26;
constexpr u32 PhysicalAddressBits = 39;

}  // namespace

Cpu::Cpu(Board& board) : board_(board) {
  const ProcessorDescription& processor = board.Description().Processor;
  const u32 threads = processor.Cores * processor.ThreadsPerCore;
  Leaves = {
      {{0, 0}, {0x16}},
      {{1, 0}, {processor.Signature, threads << 16, 0, Sse2}},
      {{0x0B, 0}, {1, processor.ThreadsPerCore, 0x100}},
      {{0x0B, 1}, {4, threads, 0x201}},
      {{0x16, 0}, {BaseMhz}},
      {{0x80000000, 0}, {0x80000008}},
      {{0x80000008, 0}, {PhysicalAddressBits}},
  };
}

Cpu::Registers Cpu::Cpuid(u32 leaf, u32 subleaf) {
  board_.Spend();
  // Apart from 0x0B, the subleaf is dropped, so a leftover ECX still finds the leaf.
  const auto found = Leaves.find({leaf, leaf == 0x0B ? subleaf : 0});
  return found != Leaves.end() ? found->second : Registers{};
}

u64 Cpu::ReadTimeStampCounter() {
  // The clock's longer steps already leave out the cost of one access, which is spent after the
  // reading.
  const u64 ticks = board_.Clock().ReadTimer(this, BaseMhz * u64{1'000'000});
  board_.Spend();
  return ticks;
}

void Cpu::GetSec(Registers& registers, u32 esi) {
  board_.Spend();
  if (!OnGetSec) throw Stopped{.Cause = Stopped::Crash, .Detail = "GETSEC on a processor without SMX"};
  OnGetSec(registers, esi);
}

bool Cpu::Decode(Cycle& cycle) {
  if (cycle.Space != Space::Msr) return false;
  const auto found = msrs_.find(cycle.Address);
  if (found == msrs_.end()) return false;
  Msr& msr = found->second;
  if (cycle.Write) {
    // The new value is stored before the hook runs, so that the hook can put the old one back, as
    // a locked register does.
    const u64 old = std::exchange(msr.Value, cycle.Value);
    if (msr.OnWrite) msr.OnWrite(old);
  } else {
    if (msr.OnRead) msr.OnRead();
    cycle.Value = msr.Value;
  }
  return true;
}

void Cpu::Reset(ResetKind) {
  // A value that must outlast a reset has to be copied to Default beforehand.
  for (auto& [index, msr] : msrs_) msr.Value = msr.Default;
  Cr0 = 1;
  Cr4 = 0;
}

}  // namespace sim
