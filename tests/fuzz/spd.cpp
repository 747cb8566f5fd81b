// Any bytes in the SPD of a module, under any memory profile.
#include "tests/fuzz/board_fuzzing.h"

using namespace vey;
using namespace vey::test;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  FuzzedDataProvider input(data, size);
  sim::BoardFile file = PickBoard(input);
  file.Settings.Policy.Get<MemoryConfig>().Profile = AllProfiles[input.ConsumeIntegralInRange(0, 3)];
  const bool allAlike = input.ConsumeBool();
  auto& slots = file.Hardware.Slots;
  Damage(slots[0]->Spd, input);
  for (auto& module : slots) {
    if (module) module = {allAlike ? slots[0]->Spd : module->Spd, /*Soldered=*/true};
  }
  UntrainedBench bench(file);
  CheckEnding(bench, bench.Boot());
  return 0;
}
