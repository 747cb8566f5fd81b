// The boot processor: what it says about itself, and its model-specific registers.
#pragma once

#include <map>

#include "sim/board/board.h"

namespace sim {

class Cpu : public Device {
 public:
  using Registers = std::array<u32, 4>;  // EAX, EBX, ECX, EDX

  struct Msr {
    u64 Default = 0;
    std::function<void(u64 old)> OnWrite;  // Value holds what was written
    std::function<void()> OnRead;
    u64 Value = Default;
  };

  explicit Cpu(Board& board);

  Registers Cpuid(u32 leaf, u32 subleaf);
  u64 ReadTimeStampCounter();
  // EAX to EDX go in and come out; ESI only goes in.
  void GetSec(Registers& registers, u32 esi);

  // An MSR that is not defined goes unclaimed. All are back at their default after any reset.
  Msr& DefineMsr(u32 index, Msr msr) { return msrs_[index] = std::move(msr); }
  u64& MsrValue(u32 index) { return msrs_.at(index).Value; }

  bool Decode(Cycle& cycle) override;
  void Reset(ResetKind kind) override;

  std::map<std::pair<u32, u32>, Registers> Leaves;  // by leaf and subleaf; others read 0
  std::function<void(Registers&, u32 esi)> OnGetSec;
  u32 Cr0 = 0;  // of the native engine; the emulator has its own
  u32 Cr4 = 0;

 private:
  Board& board_;
  std::map<u32, Msr> msrs_;
};

}  // namespace sim
