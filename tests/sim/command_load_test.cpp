#include <gmock/gmock.h>

#include "sim/board/ddr_channel.h"
#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

using testing::HasSubstr;

struct Case {
  const char* Board;
  bool Fixture;
  u16 ForcedRate;    // 0 for the firmware's own choice
  const char* Rule;  // what the board names, or none when the boot is sound
};

// Desktop DDR4 at 2400 MT/s has a DIMM of two ranks and one of one rank on channel 0, 24 devices of x8; the fixture
// runs the same on channel 1 at 2666 MT/s. At 1N the lines take 24 x 15 + 550 ps to settle, more than a clock. The
// firmware's own choice, 2N on a desktop DDR4 board also with XMP, and 1N with one DIMM a channel on DDR3L and on the
// mobile board, keeps every channel's whole eye.
const Case Cases[] = {
    {"desktop-ddr4", false, 1,
     "channel 0: command rate 1N: 24 devices on 2 DIMMs take 910 ps to settle, a command is held 833 ps"},
    {"three-dimms-ddr4", true, 1,
     "channel 1: command rate 1N: 24 devices on 2 DIMMs take 910 ps to settle, a command is held 750 ps"},
    {"desktop-ddr4", false, 0, nullptr},
    {"three-dimms-ddr4", true, 0, nullptr},
    {"desktop-ddr3l", false, 0, nullptr},
    {"mobile-ddr4", false, 0, nullptr},
};

void PrintTo(const Case& test, std::ostream* out) { *out << test.Board << " at " << test.ForcedRate << "N"; }

class CommandLoad : public testing::TestWithParam<Case> {};
INSTANTIATE_TEST_SUITE_P(Boards, CommandLoad, testing::ValuesIn(Cases));

TEST_P(CommandLoad, ClosesTheEyeOnlyWhereTheLinesCannotSettle) {
  const Case& test = GetParam();
  Bench bench(test.Fixture ? LoadFixture(test.Board) : LoadBoard(test.Board));
  const sim::BootResult boot = bench.BootWithCheckpoint([&](mem::MemInitContext& context, mem::MemInitStepId step) {
    if (step == mem::MemStepCommandRate && test.ForcedRate != 0) {
      for (u8 channel = 0; channel < MaxChannels; ++channel) context.Timings(channel).NMode = test.ForcedRate;
    }
    return false;
  });
  sim::DdrChannel& channels = bench.Board.Get<sim::DdrChannel>();
  if (test.Rule != nullptr) {
    EXPECT_FALSE(boot.Succeeded() && channels.CarriesTraffic());
    EXPECT_THAT(testing::PrintToString(channels.BrokenTimingRules()), HasSubstr(test.Rule));
    return;
  }
  EXPECT_THAT(Faults(boot), testing::IsEmpty());
  EXPECT_TRUE(channels.CarriesTraffic());
  EXPECT_THAT(channels.BrokenTimingRules(), testing::IsEmpty());
  for (unsigned channel = 0; channel < sim::Dram::Channels; ++channel) {
    const sim::ChannelView view = channels.View(channel);
    if (channels.RanksInUse(channel) == 0) continue;
    // At 1N the eye keeps the half width that it has where the lines settle early; at 2N a fifth more.
    const u32 rateCode = sim::Bits(view.Controller(0x401C), 3, 2);
    EXPECT_DOUBLE_EQ(view.CommandHalfWidth(), view.Truth.CommandHalfWidth * (rateCode == 1 ? 1.2 : 1.0)) << channel;
  }
}

}  // namespace
}  // namespace vey::test
