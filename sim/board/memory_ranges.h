// The host bridge's fuses, and the registers that place DRAM in the address space.
#pragma once

#include "sim/board/board.h"

namespace sim {

class MemoryRanges : public Device {
 public:
  // A test blows a fuse by changing HostBridge::Config at one of these; no reset restores it.
  static constexpr u32 FusesA = 0xE4;
  static constexpr u32 FusesB = 0xE8;
  static constexpr u32 FusesC = 0xEC;

  explicit MemoryRanges(Board& board);

 private:
  void DefineLock(u32 offset, unsigned lockBit, std::initializer_list<u32> others = {});

  RegisterFile& config_;
};

}  // namespace sim
