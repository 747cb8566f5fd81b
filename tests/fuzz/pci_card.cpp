// Any configuration space and any option ROM behind the graphics port.
#include "tests/fuzz/board_fuzzing.h"

using namespace vey;
using namespace vey::test;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  FuzzedDataProvider input(data, size);
  static const sim::BoardFile File = LoadBoard("desktop-ddr4");
  Bench bench(File);
  HostBridgePreMemConfig& policy = bench.Policy<HostBridgePreMemConfig>();
  policy.Flags.CheckDisplayRoms = 1;
  bench.Policy<GraphicsPreMemConfig>().Flags.PrimaryDisplay = input.ConsumeBool();
  BendReads(bench.Board, input, [&](const sim::Cycle& cycle) {
    constexpr u32 Bus1 = 0xF8100000, LaterBusesSize = 0x04F00000;
    return cycle.Hits(sim::Space::Memory, Bus1, LaterBusesSize) ||
           cycle.Hits(sim::Space::Memory, policy.RomWindowBase, policy.RomWindowLimit - policy.RomWindowBase);
  });
  CheckEnding(bench, bench.RunAfterSiliconInit([] {}));
  return 0;
}
