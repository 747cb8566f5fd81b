/*
 * Provides a 24 MHz counter, computed from the board's clock whenever it is read.
 */
#pragma once

#include "sim/board/board.h"

namespace sim {

class Hpet : public Device {
 public:
  static constexpr u64 Hertz = 24'000'000;

  explicit Hpet(Board& board) : registers_(board.NewRegisters(0x400)) {
    // The register holds 32 bits, so the count wraps after about 179 seconds.
    registers_.OnRead(MainCounter, [&] { registers_[MainCounter] = Start + board.Clock().ReadTimer(this, Hertz); });
  }

  bool Decode(Cycle& cycle) override { return Base && registers_.Decode(cycle, Space::Memory, *Base); }

  // With no value here, the timer claims no cycles.
  std::optional<u32> Base = 0xFED00000;
  u32 Start = 0;  // the counter at time 0

 private:
  static constexpr u32 MainCounter = 0xF0;

  RegisterFile& registers_;
};

}  // namespace sim
