// Any status and any answer from the ME.
#include "tests/fuzz/board_fuzzing.h"

using namespace vey;
using namespace vey::test;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  FuzzedDataProvider input(data, size);
  UntrainedBench bench(LoadBoard("desktop-ddr3l"));
  const u32 registers = bench.Policy<MePreMemConfig>().Heci1Base;
  BendReads(bench.Board, input, [=](const sim::Cycle& cycle) {
    constexpr u32 FirmwareStatus = 0xF80B0040;
    return cycle.Hits(sim::Space::Memory, registers, 0x1000) || cycle.Hits(sim::Space::Memory, FirmwareStatus, 0x30);
  });
  CheckEnding(bench, bench.Boot());
  return 0;
}
