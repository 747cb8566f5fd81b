#include <fmt/core.h>
#include <gmock/gmock.h>

#include "base/crc.h"
#include "pei/memory_training/data/timing_optimizer.h"
#include "sim/board/ddr_channel.h"
#include "sim/board/host_bridge.h"
#include "sim/board/spd_builder.h"
#include "sim/boardsim/memory_summary.h"
#include "tests/pei/support/bench.h"

namespace vey::test {
namespace {

using testing::HasSubstr;

// After one cold boot with training; the tests change it from there. A slip may change what the firmware does before
// a step, or run the step in its own way and skip it.
class TrainedBoard {
 public:
  explicit TrainedBoard(const sim::BoardFile& file, Bench::Checkpoint slip = {})
      : bench_(file),
        boot_(bench_.BootWithCheckpoint([this, slip](mem::MemInitContext& context, mem::MemInitStepId step) {
          if (step == mem::MemStepRoundTripOptimization || step == mem::MemStepTurnaroundOptimization) {
            for (auto& [offset, value] : atStart_[step]) value = Controller(offset);
          }
          return slip && slip(context, step);
        })) {}

  const sim::BootResult& Boot() const { return boot_; }
  // A register of a channel as the round-trip or the turnaround step found it.
  u32 AtStart(mem::MemInitStepId step, unsigned channel, u32 offset) const {
    return atStart_.at(step).at(offset + channel * 0x400);
  }
  sim::DdrChannel& Channel() { return bench_.Board.Get<sim::DdrChannel>(); }
  sim::Dram& Dram() { return bench_.Board.Get<sim::Dram>(); }
  u32& Controller(u32 offset) { return bench_.Board.Get<sim::HostBridge>().MchBar[offset]; }
  sim::MemorySummary Memory() { return sim::SummarizeMemory(bench_); }
  // Lets the devices' waits pass, as the firmware's accesses would between two commands.
  void Pause() { bench_.Board.Clock().Advance(1000); }

 private:
  Bench bench_;
  std::map<mem::MemInitStepId, std::map<u32, u32>> atStart_ = {
      {mem::MemStepRoundTripOptimization, {{0x4020, 0}, {0x4024, 0}, {0x4420, 0}, {0x4424, 0}}},
      {mem::MemStepTurnaroundOptimization,
       {{0x400C, 0}, {0x4010, 0}, {0x4014, 0}, {0x4018, 0}, {0x440C, 0}, {0x4410, 0}, {0x4414, 0}, {0x4418, 0}}},
  };
  sim::BootResult boot_;
};

// A board whose devices all claim 0 ns for tAA, tRCD and tRP, with CRCs that agree.
sim::BoardFile WithZeroCoreTimings(std::string_view board) {
  sim::BoardFile file = LoadBoard(board);
  for (std::optional<sim::Module>& module : file.Hardware.Slots) {
    if (!module) continue;
    std::array<u8, 512>& spd = module->Spd;
    if (spd[2] == 0x0B) {  // DDR3: the times and their fine corrections, and one CRC over bytes 0 to 116
      for (const unsigned byte : {16, 18, 20, 35, 36, 37}) spd[byte] = 0;
      const u16 crc = Crc16(std::span(spd).first(117));
      spd[126] = crc & 0xFF;
      spd[127] = crc >> 8;
    } else {  // DDR4 and LPDDR3: tAA, tRCD and both tRPs
      for (const unsigned byte : {24, 25, 26, 27, 28, 120, 121, 122, 123}) spd[byte] = 0;
      const u16 crc = Crc16(std::span(spd).first(126));
      spd[126] = crc & 0xFF;
      spd[127] = crc >> 8;
    }
  }
  return file;
}

class EachBoard : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(DramRules, EachBoard, testing::ValuesIn(AllBoards));

TEST_P(EachBoard, DevicesThatClaimNoTimeAreHeldToTheFastestBin) {
  TrainedBoard board(WithZeroCoreTimings(GetParam()));
  EXPECT_FALSE(board.Boot().Succeeded() && board.Channel().CarriesTraffic());
  EXPECT_THAT(testing::PrintToString(board.Channel().BrokenTimingRules()), HasSubstr("tRCD is"));
}

// One field of a register or of a mode register.
struct Edit {
  std::optional<u8> ModeRegister;  // of channel 0 rank 0; otherwise a controller register of channel 0
  u32 Offset;
  u32 Mask, Value;
};

struct Slip {
  std::vector<Edit> Edits;
  const char* Rule;
};

// Each slip in turn, on a board that has been trained.
void ExpectEachToFailAndBeNamed(std::string_view boardName, std::span<const Slip> slips) {
  TrainedBoard board(LoadBoard(boardName));
  ASSERT_TRUE(board.Boot().Succeeded());
  ASSERT_TRUE(board.Channel().CarriesTraffic());
  ASSERT_THAT(board.Channel().BrokenTimingRules(), testing::IsEmpty());

  constexpr u8 ModeRegisterSet = 0b1000;  // no activate; RAS#, CAS# and WE# low
  const auto modeRegister = [&](u8 number) { return board.Dram().Rank(0, 0).Now.Mr[number]; };
  for (const auto& [edits, rule] : slips) {
    SCOPED_TRACE(rule);
    std::vector<std::function<void()>> undo;
    for (const Edit& edit : edits) {
      if (edit.ModeRegister) {
        const u16 was = modeRegister(*edit.ModeRegister);
        board.Pause();
        board.Dram().Command(0, 0, ModeRegisterSet, *edit.ModeRegister, (was & ~edit.Mask) | edit.Value);
        undo.push_back([&board, edit, was] {
          board.Pause();
          board.Dram().Command(0, 0, ModeRegisterSet, *edit.ModeRegister, was);
        });
      } else {
        u32& word = board.Controller(edit.Offset);
        undo.push_back([&word, was = word] { word = was; });
        word = (word & ~edit.Mask) | edit.Value;
      }
    }
    EXPECT_FALSE(board.Channel().CarriesTraffic());
    EXPECT_THAT(testing::PrintToString(board.Channel().BrokenTimingRules()), HasSubstr(rule));
    for (auto& restore : undo | std::views::reverse) restore();
    ASSERT_TRUE(board.Channel().CarriesTraffic());
  }
}

// Desktop DDR4 runs its DDR4-2400 modules at tCK 833 ps: tAA 14.16 ns is 17 clocks, tRAS 32 ns 39, tFAW 21 ns 26,
// tRRD_L 4.9 ns 6, tWR 15 ns 18, tRTP 7.5 ns 9, tCCD_L 5 ns 6 and tRFC of 8 Gbit devices 350 ns 420. CWL is 16.
TEST(DramRules, EachDdr4TimingTighterThanTheDevicesTakeFailsAndIsNamed) {
  const Slip slips[] = {
      {{{{}, 0x4070, 0x1F << 16, 16 << 16}}, "tCL is 16 clocks, below the 17"},
      {{{{}, 0x4000, 0x3F, 16}}, "tRCD is 16 clocks, below the 17"},
      {{{{}, 0x4000, 0x3F, 16}}, "tRP is 16 clocks, below the 17"},
      {{{{}, 0x4000, 0x7F << 8, 38 << 8}}, "tRAS is 38 clocks, below the 39"},
      {{{{}, 0x4000, 0xF << 16, 8 << 16}}, "tRTP is 8 clocks, below the 9"},
      {{{{}, 0x4000, 0x7F << 24, (16 + 4 + 17) << 24}}, "tWR is 17 clocks, below the 18"},
      {{{{}, 0x4004, 0x3F, 25}}, "tFAW is 25 clocks, below the 26"},
      {{{{}, 0x4004, 0xF << 8, 5 << 8}}, "tRRD_L is 5 clocks, below the 6"},
      {{{{}, 0x4004, 0xF << 12, 3 << 12}}, "tRRD_S is 3 clocks, below the 4"},
      {{{{}, 0x423C, 0x3FF << 16, 419 << 16}}, "tRFC is 419 clocks, below the 420"},
      // 8192 refreshes in 64 ms: one each 7812.5 ns, 9375 clocks.
      {{{{}, 0x423C, 0xFFFF, 9376}}, "tREFI is 9376 clocks, longer than the 7812.5 ns"},
      {{{{}, 0x400C, 0x3F, 5}}, "tCCD_L is 5 clocks, below the 6"},
      {{{{}, 0x4018, 0x3F << 8, 3 << 8}}, "tCCD_S is 3 clocks, below the 4"},
      // The devices' own copies: CL 16 in MR0, write recovery in MR0, tCCD_L in MR6, CWL 11 in MR2.
      {{{{}, 0x4070, 0x1F << 16, 16 << 16}, {0, 0, 0x74, 0x34}}, "CL in the mode registers is 16 clocks, below the 17"},
      {{{6, 0, 0x1C00, 0x0400}}, "tCCD_L in MR6 is 5 clocks, below the 6"},
      {{{2, 0, 0x38, 0x10}, {{}, 0x4070, 0x1F << 21, 10 << 21}}, "CWL in MR2 is 11 clocks, below the 12"},
      {{{0, 0, 0x2E00, 0x0600}}, "write recovery in MR0 is 16 clocks, below the 18"},
      {{{0, 0, 0x2E00, 0x0A00}}, "the controller's tWR is 18 clocks, below the 20 of the write recovery in MR0"},
      {{{6, 0, 0x1C00, 0x0C00}}, "the controller's tCCD_L is 6 clocks, below the 7 of MR6"},
      {{{0, 0, 0x74, 0x34}}, "the controller's tCL of 17 differs from the CL of 16"},
      // At 2200 MT/s (a 100 MHz reference, ratio 11) the clock of 909 ps lies between the bins of DDR4-2133 and
      // DDR4-2400, so the faster one's least CWL of 12 holds.
      {{{{}, 0x5E00, 0x10, 0x10}, {{}, 0x5E04, 0x12F, 11}, {2, 0, 0x38, 0x10}, {{}, 0x4070, 0x1F << 21, 10 << 21}},
       "CWL in MR2 is 11 clocks, below the 12"},
      // At 1600 MT/s (ratio 8 of the 100 MHz reference; tREFI of both channels made good for the slower clock) the
      // devices' 5 ns of tCCD_L are 4 clocks, but JEDEC's MR6 table gives 5 above 1333 MT/s. The controller keeps
      // its 6.
      {{{{}, 0x5E00, 0x10, 0x10},
        {{}, 0x5E04, 0x12F, 8},
        {{}, 0x423C, 0xFFFF, 6240},
        {{}, 0x463C, 0xFFFF, 6240},
        {6, 0, 0x1C00, 0}},
       "tCCD_L in MR6 is 4 clocks, below the 5 that JEDEC's MR6 table gives at 1600 MT/s"},
  };
  ExpectEachToFailAndBeNamed("desktop-ddr4", slips);
}

// The desktop DDR4 board moved to a slower clock, where its devices' 5 ns of tCCD_L take fewer clocks than JEDEC's MR6
// table gives for the data rate: the controller and every rank's MR6 agree on those fewer, which only that table
// forbids. At 1600 MT/s (ratio 8 of the 100 MHz reference) 5 ns are 4 clocks and the table gives 5; at 2000 MT/s
// (ratio 10) 5 ns are 5 clocks and the table gives 6. tREFI is made good for the slower clock.
TEST(DramRules, Ddr4TccdLBelowMr6sCodeForTheDataRateFails) {
  const struct {
    u32 Ratio, Trefi, TccdL;
    const char* Least;
  } cases[] = {{8, 6240, 4, "the 5 that JEDEC's MR6 table gives at 1600 MT/s"},
               {10, 7800, 5, "the 6 that JEDEC's MR6 table gives at 2000 MT/s"}};
  for (const auto& [ratio, trefi, tccdL, least] : cases) {
    SCOPED_TRACE(ratio);
    TrainedBoard board(LoadBoard("desktop-ddr4"));
    ASSERT_TRUE(board.Boot().Succeeded());
    const auto field = [&](u32 offset, u32 mask, u32 value) {
      for (const u32 channel : {0x000, 0x400}) {
        u32& word = board.Controller(offset + channel);
        word = (word & ~mask) | value;
      }
    };
    board.Controller(0x5E00) |= 0x10;
    board.Controller(0x5E04) = (board.Controller(0x5E04) & ~0x12Fu) | ratio;
    field(0x423C, 0xFFFF, trefi);
    ASSERT_TRUE(board.Channel().CarriesTraffic());
    ASSERT_THAT(board.Channel().BrokenTimingRules(), testing::IsEmpty());

    field(0x400C, 0x3F, tccdL);
    field(0x4018, 0x3F, tccdL);
    // A mirrored rank of these x8 devices sees address pins 3 and 4, 5 and 6, 7 and 8, 11 and 13 and each pair of
    // bank pins swapped, so its command is driven with them swapped back.
    const auto swapped = [](u32 word, std::initializer_list<std::pair<unsigned, unsigned>> pairs) {
      for (const auto [a, b] : pairs) {
        if (((word >> a) ^ (word >> b)) & 1) word ^= 1u << a | 1u << b;
      }
      return word;
    };
    constexpr u8 ModeRegisterSet = 0b1000;
    for (unsigned channel = 0; channel < sim::Dram::Channels; ++channel) {
      for (unsigned rank = 0; rank < sim::Dram::RanksPerChannel; ++rank) {
        const sim::DramRank& target = board.Dram().Rank(channel, rank);
        if (!target.Present) continue;
        const u32 mr6 = (target.Now.Mr[6] & ~0x1C00u) | (tccdL - 4) << 10;
        if (target.Mirrored) {
          board.Dram().Command(channel, rank, ModeRegisterSet, swapped(6, {{0, 1}, {2, 3}}),
                               swapped(mr6, {{3, 4}, {5, 6}, {7, 8}, {11, 13}}));
        } else {
          board.Dram().Command(channel, rank, ModeRegisterSet, 6, mr6);
        }
      }
    }
    EXPECT_FALSE(board.Channel().CarriesTraffic());
    const std::string broken = testing::PrintToString(board.Channel().BrokenTimingRules());
    EXPECT_THAT(broken, HasSubstr(fmt::format("channel 1 rank 0: tCCD_L is {} clocks, below {}", tccdL, least)));
    EXPECT_THAT(broken, HasSubstr(fmt::format("tCCD_L in MR6 is {} clocks, below {}", tccdL, least)));
    EXPECT_THAT(broken, testing::Not(HasSubstr("of MR6")));
  }
}

// Desktop DDR3L runs its DDR3-1600 modules at tCK 1250 ps: tAA and tRCD of 13.75 ns are 11 clocks.
TEST(DramRules, Ddr3LatenciesOneBelowTheRatingFail) {
  const Slip slips[] = {
      {{{{}, 0x4070, 0x1F << 16, 10 << 16}, {0, 0, 0x74, 0x60}}, "CL in the mode registers is 10 clocks, below the 11"},
      {{{{}, 0x4000, 0x3F, 10}}, "tRCD is 10 clocks, below the 11"},
      // At 1000 MT/s (a 100 MHz reference, ratio 5) the clock of 2 ns lies between the bins of DDR3-800 and
      // DDR3-1066, so the faster one's CWL of 6 holds.
      {{{{}, 0x5E00, 0x10, 0x10}, {{}, 0x5E04, 0x12F, 5}, {2, 0, 0x38, 0}, {{}, 0x4070, 0x1F << 21, 4 << 21}},
       "CWL in MR2 is 5 clocks, below the 6"},
  };
  ExpectEachToFailAndBeNamed("desktop-ddr3l", slips);
}

// A board whose data rate a limit sets boots, carries traffic and keeps every rule at that rate.
void ExpectToRunWithinTheRulesAt(TrainedBoard& board, u32 dataRate) {
  ASSERT_TRUE(board.Boot().Succeeded()) << board.Boot().Status;
  EXPECT_TRUE(board.Channel().CarriesTraffic());
  EXPECT_THAT(board.Channel().BrokenTimingRules(), testing::IsEmpty());
  EXPECT_EQ(board.Memory().DataRate, dataRate);
}

// A data-rate limit that no speed bin names takes the DDR3L board to a clock between two bins, at whose faster
// bin's CWL the devices must run: 1467 MT/s (an odd ratio of the 133 MHz reference) lies between DDR3-1333 and
// DDR3-1600, 1733 between DDR3-1600 and DDR3-1866, 2000 between DDR3-1866 and DDR3-2133.
TEST(DramRules, Ddr3lLimitedBetweenTwoSpeedBinsRunsAtTheFasterBinsCwl) {
  const struct {
    unsigned Speed;
    u16 Limit;
    u32 Cwl;
  } cases[] = {{1600, 1467, 8}, {1866, 1733, 9}, {2133, 2000, 10}};
  for (const auto& [speed, limit, cwl] : cases) {
    SCOPED_TRACE(limit);
    sim::BoardFile file = LoadBoard("desktop-ddr3l");
    // The board's two DIMMs, of the bin under test.
    file.Hardware.Slots[0] = sim::BuildModule(
        {.Type = sim::DramType::Ddr3, .Speed = speed, .Ranks = 2, .DensityGbit = 4, .Ecc = true, .Mirrored = true});
    file.Hardware.Slots[2] =
        sim::BuildModule({.Type = sim::DramType::Ddr3, .Speed = speed, .DensityGbit = 4, .Ecc = true});
    file.Settings.Policy.Get<MemoryConfig>().DdrFreqLimit = limit;
    TrainedBoard board(file);
    ExpectToRunWithinTheRulesAt(board, limit);
    EXPECT_EQ(board.Dram().Rank(0, 0).WriteLatency(), cwl);
  }
}

// The same on the DDR4 board, whose DDR4-2400 modules each limit slows. JEDEC's DDR4 bins list two CWLs each:
// DDR4-1600 9 and 11, DDR4-1866 10 and 12, DDR4-2133 11 and 14. 1467 MT/s (an odd ratio of the 133 MHz reference)
// is slower than DDR4-1600's own clock and runs its short 9. With a CL of 11 or more (tAA 14.16 ns: CL 12 at 1600,
// 13 at 1733, 15 at 2000) a clock takes the longer CWL of the fastest bin whose own clock it reaches, which is no
// less than the next faster bin's short one: 11 at 1600 and at 1733 (between DDR4-1600 and DDR4-1866), 12 at 2000
// (between DDR4-1866 and DDR4-2133). MR6's tCCD_L is JEDEC's for the data rate: 5 above 1333 MT/s up to 1866, 6
// above up to 2400. No module reaches the short-CL row at 1733 (CL 10 needs a tAA of 11.54 ns, below every bin's).
TEST(DramRules, Ddr4LimitedBetweenTwoSpeedBinsRunsJedecsTccdLAndCwl) {
  const struct {
    u16 Limit;
    u32 TccdL, Cwl;
  } cases[] = {{1467, 5, 9}, {1600, 5, 11}, {1733, 5, 11}, {2000, 6, 12}};
  for (const auto& [limit, tccdL, cwl] : cases) {
    SCOPED_TRACE(limit);
    sim::BoardFile file = LoadBoard("desktop-ddr4");
    file.Settings.Policy.Get<MemoryConfig>().DdrFreqLimit = limit;
    TrainedBoard board(file);
    ExpectToRunWithinTheRulesAt(board, limit);
    for (const auto [channel, rank] : {std::pair{0u, 0u}, {0u, 1u}, {1u, 0u}}) {
      SCOPED_TRACE(fmt::format("channel {} rank {}", channel, rank));
      EXPECT_EQ(sim::Bits(board.Dram().Rank(channel, rank).Now.Mr[6], 12, 10) + 4, tccdL);
      EXPECT_EQ(board.Dram().Rank(channel, rank).WriteLatency(), cwl);
    }
  }
}

// An XMP profile of DDR4-3200 on a processor fused for memory overclocking: above 2666 MT/s JEDEC's MR6 table gives
// tCCD_L 8 clocks, which the devices' 5 ns also need at 625 ps.
TEST(DramRules, Ddr4OverclockedTo3200RunsTccdLOfEight) {
  sim::BoardFile file = LoadBoard("desktop-ddr4");
  file.Hardware.Processor.MemoryOverclocking = true;
  // The board's modules, of the faster profile.
  file.Hardware.Slots[0] = sim::BuildModule({.Ranks = 2, .DensityGbit = 4, .Mirrored = true, .XmpSpeed = 3200});
  file.Hardware.Slots[1] = sim::BuildModule({.XmpSpeed = 3200});
  file.Hardware.Slots[2] = sim::BuildModule({.Ranks = 2, .Mirrored = true, .XmpSpeed = 3200});
  file.Settings.Policy.Get<MemoryConfig>().Profile = MemoryProfile::Xmp1;
  TrainedBoard board(file);
  ASSERT_TRUE(board.Boot().Succeeded()) << board.Boot().Status;
  EXPECT_THAT(board.Channel().BrokenTimingRules(), testing::IsEmpty());
  EXPECT_EQ(board.Memory().DataRate, 3200);
  EXPECT_EQ(sim::Bits(board.Dram().Rank(1, 0).Now.Mr[6], 12, 10) + 4, 8);
  for (const u32 gaps : {0x400C, 0x4018, 0x440C, 0x4418}) EXPECT_EQ(board.Controller(gaps) & 0x3F, 8) << gaps;
}

// Mobile LPDDR3 runs at tCK 937.5 ps with write latency 13 (set B): tWR of 15 ns is 16 clocks, so a write is
// followed by a precharge no sooner than 13 + 4 + 1 + 16 = 34 clocks.
TEST(DramRules, Lpddr3WriteRecoveryOneShortFails) {
  const Slip slips[] = {{{{{}, 0x4000, 0x7F << 24, 33 << 24}}, "tWR is 15 clocks, below the 16"}};
  ExpectEachToFailAndBeNamed("mobile-lpddr3", slips);
}

// How far above its floor training may leave a gap. The turnaround step sweeps each gap from one above the largest
// start over the channels down to one below it, but a read to a read of another rank only down to that start and a
// write to a read of another rank no lower than 4 clocks. Gaps within a rank between bursts of one kind it leaves
// alone.
struct Sweep {
  std::string_view Gap;
  u32 Offset;
  unsigned Field;  // of four bytes
  int BelowStart;  // how far below the start the sweep goes
  int Least;
};
constexpr Sweep Sweeps[] = {
    {"read_to_read_other_rank", 0x400C, 2, 0, 0},   {"read_to_read_other_dimm", 0x400C, 3, 0, 0},
    {"read_to_write_same_group", 0x4010, 0, 1, 0},  {"read_to_write_other_group", 0x4010, 1, 1, 0},
    {"read_to_write_other_rank", 0x4010, 2, 1, 0},  {"read_to_write_other_dimm", 0x4010, 3, 1, 0},
    {"write_to_read_same_group", 0x4014, 0, 1, 0},  {"write_to_read_other_group", 0x4014, 1, 1, 0},
    {"write_to_read_other_rank", 0x4014, 2, 1, 4},  {"write_to_read_other_dimm", 0x4014, 3, 1, 4},
    {"write_to_write_other_rank", 0x4018, 2, 1, 0}, {"write_to_write_other_dimm", 0x4018, 3, 1, 0},
};

std::vector<std::string> GapsAboveTheirReach(TrainedBoard& board) {
  std::vector<std::string> off;
  for (const sim::Slack& gap : board.Channel().Slacks()) {
    const auto sweep = std::ranges::find(Sweeps, gap.Name, &Sweep::Gap);
    if (gap.Rank || sweep == std::end(Sweeps)) continue;
    int start = 0;
    for (unsigned channel = 0; channel < sim::Dram::Channels; ++channel) {
      const u32 word = board.AtStart(mem::MemStepTurnaroundOptimization, channel, sweep->Offset);
      start = std::max(start, static_cast<int>(word >> 8 * sweep->Field & (sweep->Field == 0 ? 0x7F : 0x3F)));
    }
    // Where JEDEC gives the least gap, the devices' ratings and not the firmware tell where the sweep starts: a gap
    // started too long still owes its floor, which lies at or above that least.
    if (gap.Rated) start = std::min(start, *gap.Rated);
    const int lowest = std::max(sweep->Least, start - sweep->BelowStart);
    if (gap.Value > std::max(lowest, gap.Floor))
      off.push_back(fmt::format("channel {} {}: {} above its floor", gap.Channel, gap.Name, gap.Value - gap.Floor));
  }
  return off;
}

// The round-trip step sweeps each rank's round trip down from the largest over the channels, but no further than
// the smallest IO latency allows. Of the ranks of a channel it raises only those that would lie too far below the
// longest, so the longest ends at its floor or that limit.
std::vector<std::string> RoundTripsAboveTheirReach(TrainedBoard& board) {
  const auto field = [&](unsigned channel, u32 offset, unsigned rank, unsigned width) {
    return static_cast<int>(board.AtStart(mem::MemStepRoundTripOptimization, channel, offset) >> width * rank &
                            ((1u << (width == 8 ? 7 : 4)) - 1));
  };
  std::map<unsigned, int> lowest;  // by rank
  std::vector<sim::Slack> longest(sim::Dram::Channels, sim::Slack{.Value = -1});
  for (const sim::Slack& gap : board.Channel().Slacks()) {
    if (!gap.Rank) continue;
    const unsigned rank = *gap.Rank;
    int largest = 0, smallestIo = 15;
    for (unsigned channel = 0; channel < sim::Dram::Channels; ++channel) {
      if (!sim::BitSet(board.Channel().RanksInUse(channel), rank)) continue;
      largest = std::max(largest, field(channel, 0x4020, rank, 8));
      smallestIo = std::min(smallestIo, field(channel, 0x4024, rank, 4));
    }
    lowest[rank] = std::max(largest - smallestIo, 0);
    if (gap.Value > longest[gap.Channel].Value) longest[gap.Channel] = gap;
  }
  std::vector<std::string> off;
  for (const sim::Slack& gap : longest) {
    if (gap.Value >= 0 && gap.Value > std::max(gap.Floor, lowest[*gap.Rank]))
      off.push_back(fmt::format("channel {} round_trip: {} above its floor", gap.Channel, gap.Value - gap.Floor));
  }
  return off;
}

// What training left below its floor, or above what it reaches.
std::vector<std::string> OffTheirFloors(TrainedBoard& board) {
  std::vector<std::string> off = GapsAboveTheirReach(board);
  std::ranges::move(RoundTripsAboveTheirReach(board), std::back_inserter(off));
  for (const sim::Slack& gap : board.Channel().Slacks()) {
    if (gap.Value < gap.Floor)
      off.push_back(fmt::format("channel {} {}: {} below its floor", gap.Channel, gap.Name, gap.Floor - gap.Value));
  }
  return off;
}

// On seed 5 a rank's round trips lie far apart on the two channels, so the IO latency stops the early one's sweep.
TEST_P(EachBoard, TrainingEndsTheLatenciesAtTheFloorsThatItReaches) {
  for (const u32 seed : {2u, 5u, 25u, 4711u}) {
    SCOPED_TRACE(seed);
    sim::BoardFile file = LoadBoard(GetParam());
    file.Hardware.Seed = seed;
    TrainedBoard board(file);
    ASSERT_TRUE(board.Boot().Succeeded());
    EXPECT_THAT(OffTheirFloors(board), testing::IsEmpty());
  }
}

TEST(DramRules, AGapOrRoundTripLeftOneClockLongIsSeen) {
  struct Slip {
    u32 Offset;
    u32 Add;
    const char* Seen;
  };
  const Slip slips[] = {
      {0x400C, 1 << 16, "channel 0 read_to_read_other_rank: 1 above"},
      {0x4010, 1 << 24, "channel 0 read_to_write_other_dimm"},
      {0x4014, 1 << 8, "channel 0 write_to_read_other_group"},
      {0x4018, 1 << 16, "channel 0 write_to_write_other_rank"},
      {0x4020, 0x00010101, "channel 0 round_trip: 1 above"},
  };
  TrainedBoard board(LoadBoard("desktop-ddr4"));
  ASSERT_THAT(OffTheirFloors(board), testing::IsEmpty());
  for (const auto& [offset, add, seen] : slips) {
    SCOPED_TRACE(seen);
    u32& word = board.Controller(offset);
    word += add;
    EXPECT_THAT(testing::PrintToString(OffTheirFloors(board)), HasSubstr(seen));
    word -= add;
  }
}

// The devices' write-to-read times, given to the controller the wrong way round or one for both.
TEST(DramRules, AWriteToReadGapFromTheWrongTwtrIsSeen) {
  struct Slip {
    void (*Change)(TimingSet&);
    const char* Seen;
  };
  const Slip slips[] = {
      {[](TimingSet& timings) {
         const u16 withinGroup = timings.TwtrL;
         timings.TwtrL = timings.TwtrS;
         timings.TwtrS = withinGroup;
       },
       "tWTR_L is 5 clocks, below the 9"},
      {[](TimingSet& timings) { timings.TwtrS = timings.TwtrL; }, "channel 0 write_to_read_other_group: 6 above"},
  };
  for (const auto& [change, seen] : slips) {
    SCOPED_TRACE(seen);
    TrainedBoard board(LoadBoard("desktop-ddr4"), [change](mem::MemInitContext& context, mem::MemInitStepId step) {
      if (step == mem::MemStepDdrIoSetup) {
        for (u8 channel : mem::PopulatedChannels(context)) change(context.Timings(channel));
      }
      return false;
    });
    std::vector<std::string> seenByBoard = board.Channel().BrokenTimingRules();
    if (board.Boot().Succeeded()) std::ranges::move(OffTheirFloors(board), std::back_inserter(seenByBoard));
    EXPECT_THAT(testing::PrintToString(seenByBoard), HasSubstr(seen));
  }
}

// The round-trip step as it would run had each rank's sweep stopped one step before the IO latency stops it.
bool RoundTripSweptOneShort(mem::MemInitContext& context, mem::MemInitStepId step) {
  if (step != mem::MemStepRoundTripOptimization) return false;
  static constexpr mem::MarginCode Margins[] = {mem::MarginReadTiming};
  static constexpr i8 Skews[] = {25};
  const bool desktop = std::exchange(context.Inputs.DesktopCpu, false);
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    u8 longest = 0, smallestIoLatency = 15;
    for (u8 channel : BitsOf(mem::ChannelsWithRanks(context, BitAt(rank)))) {
      longest = std::max(longest, context.Channel(channel).RoundTrip[rank]);
      smallestIoLatency = std::min(smallestIoLatency, context.Channel(channel).IoLatency[rank]);
    }
    EXPECT_EQ(mem::OptimizeTiming(context, {.Field = mem::TimingField::RoundTrip,
                                            .Margins = Margins,
                                            .Low = static_cast<i8>(std::max(longest - smallestIoLatency, 0) + 1),
                                            .High = static_cast<i8>(longest),
                                            .LoopExponent = 10,
                                            .Skews = Skews,
                                            .ResultRank = rank,
                                            .RankMask = static_cast<u8>(BitAt(rank))}),
              MemStatusSuccess);
  }
  context.Inputs.DesktopCpu = desktop;
  return true;
}

TEST(DramRules, ARoundTripSweptOneShortOfTheIoLatencyIsSeen) {
  sim::BoardFile file = LoadBoard("desktop-ddr4");
  file.Hardware.Seed = 5;
  TrainedBoard board(file, RoundTripSweptOneShort);
  ASSERT_TRUE(board.Boot().Succeeded());
  ASSERT_THAT(board.Channel().Corners(), testing::Contains("round trips far apart on the two channels"));
  EXPECT_THAT(testing::PrintToString(OffTheirFloors(board)), HasSubstr("channel 1 round_trip: 4 above its floor"));
}

}  // namespace
}  // namespace vey::test
