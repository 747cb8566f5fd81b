#include <gmock/gmock.h>

#include "pei/include/silicon_ppis.h"
#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

TEST(FindConfigBlock, StaysInsideTheTable) {
  constexpr Guid Other = SmbusConfig::Id, Wanted = WatchdogConfig::Id;
  constexpr u16 Block = sizeof(ConfigBlockHeader), Whole = sizeof(ConfigBlockTable) + 3 * Block;
  struct Case {
    u16 TableSize, Count, FirstSize;
    bool Found;
  };
  constexpr Case Cases[] = {
      {Whole, 3, Block, true},
      {Whole, 0, Block, false},
      {Whole, 1, Block, false},
      {Whole - Block, 3, Block, true},
      {Whole - Block - 1, 3, Block, false},  // the header does not fit
      {Whole, 0xFFFF, 0, false},
  };
  for (const Case& c : Cases) {
    struct {
      ConfigBlockTable Table;
      ConfigBlockHeader Blocks[3];
    } policy{{{.Size = c.TableSize}, 0, c.Count},
             {{.Size = c.FirstSize, .Id = Other}, {.Size = Block, .Id = Wanted}, {.Size = Block, .Id = Wanted}}};
    EXPECT_EQ(FindConfigBlock(policy.Table, Wanted), c.Found ? &policy.Blocks[1] : nullptr);
  }
}

TEST(PolicyCallback, DoesNothingWhenThePlatformSaysSo) {
  Bench bench;
  bench.Settings.SkipPreMemInit = true;
  EXPECT_THAT(bench.Boot().PostCodes(), testing::ElementsAre(0x0B00, 0x0B02, 0x0B7F));
  EXPECT_TRUE(bench.HasPpi<SpiFlashPpi>());
  EXPECT_EQ(bench.Outcome().MemoryLength, 0);
}

TEST(PolicyCallback, PreparesPowerOffUnlessWaking) {
  for (const auto [event, sleepType] : {std::pair{sim::PowerEvent::Cold, 7}, {sim::PowerEvent::S3, 5}}) {
    Bench bench;
    bench.RunAfterSiliconInit([&] { EXPECT_EQ(IoRead<u16>(0x1804) >> 10, sleepType); }, event);
  }
}

}  // namespace
}  // namespace vey::test
