// Any saved training data that carry a valid CRC, on each kind of boot that uses them.
#include "base/crc.h"
#include "tests/fuzz/board_fuzzing.h"

using namespace vey;
using namespace vey::test;

extern "C" int LLVMFuzzerTestOneInput(const u8* data, usize size) {
  FuzzedDataProvider input(data, size);
  UntrainedBench bench(PickBoard(input));
  const auto event = input.PickValueInArray({sim::PowerEvent::Fast, sim::PowerEvent::Warm, sim::PowerEvent::S3});
  bench.Boot();

  // The register images go straight to the hardware; what the firmware interprets comes after them.
  MemInitSaveData& saved = bench.Settings.SavedTraining;
  Damage(MutableBytesOf(saved).subspan(offsetof(MemInitSaveData, Reserved)), input);
  saved.Crc = Crc32(BytesOf(saved).subspan(offsetof(MemInitSaveData, CapId0A)));
  CheckEnding(bench, bench.Boot(event));
  return 0;
}
