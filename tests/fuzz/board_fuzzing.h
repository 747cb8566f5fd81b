// What the fuzzers of the pre-memory module share. An input of zeros is a healthy board.
#pragma once

#include "tests/fuzz/damage.h"
#include "tests/pei/memory_init/untrained_bench.h"

namespace vey::test {

inline sim::BoardFile PickBoard(FuzzedDataProvider& input) {
  static const std::array Boards = {LoadBoard(AllBoards[0]), LoadBoard(AllBoards[1]), LoadBoard(AllBoards[2]),
                                    LoadBoard(AllBoards[3])};
  return Boards[input.ConsumeIntegralInRange<usize>(0, Boards.size() - 1)];
}

// Spends the input on changing some of the reads that `fromDevice` picks.
inline void BendReads(sim::Board& board, FuzzedDataProvider& input, std::function<bool(const sim::Cycle&)> fromDevice) {
  board.Observers.emplace_back(
      [&input, fromDevice, untouched = input.ConsumeIntegral<u8>()](sim::Cycle& cycle) mutable {
        if (cycle.Write || !fromDevice(cycle) || untouched-- != 0) return;
        cycle.Value ^= input.ConsumeIntegral<u32>() >> (32 - 8 * cycle.Size);
        untouched = input.ConsumeIntegral<u8>();
      });
}

// A boot may fail or reset, but it may not hang, and it may not succeed without memory.
inline void CheckEnding(Bench& bench, const sim::BootResult& boot) {
  const bool stated =
      boot.Status.starts_with("EFI_") || boot.Status == Bench::Ended || boot.Status == "resets without end";
  if (stated && (!boot.Succeeded() || bench.Outcome().MemoryLength != 0)) return;
  std::fprintf(stderr, "the boot ended with: %s\n", boot.Status.c_str());
  std::abort();
}

}  // namespace vey::test
