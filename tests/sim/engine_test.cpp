#include <gmock/gmock.h>

#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

class EveryBoard : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(Engines, EveryBoard, testing::ValuesIn(AllBoards));

TEST_P(EveryBoard, BothEnginesMakeTheSameTrace) {
  sim::Machine image(LoadBoard(GetParam()), sim::EngineKind::Image);
  sim::Machine native(LoadBoard(GetParam()), sim::EngineKind::Native);
  for (const auto event : {sim::PowerEvent::Cold, sim::PowerEvent::Fast, sim::PowerEvent::Warm, sim::PowerEvent::S3}) {
    const sim::BootResult emulated = image.Boot(event);
    const sim::BootResult compiled = native.Boot(event);
    EXPECT_EQ(emulated.Status, "EFI_SUCCESS");
    EXPECT_GT(emulated.Recording.Accesses, 0);
    EXPECT_EQ(emulated.Recording.Digest, compiled.Recording.Digest);
    EXPECT_EQ(emulated.EndNs, compiled.EndNs);
    for (const sim::Cycle& cycle : emulated.Recording.Unclaimed) ADD_FAILURE() << "unclaimed: " << ToString(cycle);
  }
  EXPECT_LE(image.Engine->StackBytes(), 128 * KiB);
}

}  // namespace
}  // namespace vey::test
