/*
 * Runs the memory test engine's setup and margin code on a simulated board and compares its
 * register writes with expected values. The fixture hands each test a live context at one step of
 * a boot; ExpectRegisters then looks at register contents, while WritesTo records the ordered
 * writes to one dword. Setup calls come before RunMarginTest, because the run depends on the
 * sequence and stop rule they leave behind. The simulated engine behind engine_ can be told to
 * fail channels or to hang. The last tests build boards of their own for address ranges and whole
 * boots.
 */
#include "pei/memory_init/controller/test_engine.h"

#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "sim/board/test_engine.h"
#include "tests/pei/controller/controller_bench.h"

namespace vey::mem {
namespace {

using testing::ElementsAre;

class TestEngineTest : public testing::Test {
 protected:
  void Run(const ControllerBench::Code& code) { bench_.RunAt(MemStepSenseAmpOffset, code); }

  // The values that `action` writes to one dword.
  std::vector<u64> WritesTo(u32 offset, const std::function<void()>& action) {
    // Recording must start before the action runs. The list behind this reference grows as cycles
    // arrive, so the values are copied out afterwards.
    const auto& cycles = bench_.WatchWrites(sim::Space::Memory, bench_.MchBarBase + offset, 4);
    action();
    std::vector<u64> values;
    for (const sim::Cycle& cycle : cycles) values.push_back(cycle.Value);
    return values;
  }

  // Channel 0 gets four ranks and channel 1 a single one. A rank mask of 0b1010 therefore selects
  // ranks 1 and 3 on channel 0 and nothing on channel 1.
  ControllerBench bench_{Modules{{0, Ddr4(2)}, {1, Ddr4(2)}, {2, Ddr4(1)}}};
  // Refers into the board owned by bench_, so it must be declared after it.
  sim::TestEngine& engine_ = bench_.Board.Get<sim::TestEngine>();
};

TEST_F(TestEngineTest, TheReadWritePresetOnOneChannel) {
  Run([&](MemInitContext& context) {
    EXPECT_EQ(SetupReadWriteTest(context, 0b01, 10, ErrorStop::OnFirstError), MemStatusSuccess);
    EXPECT_EQ(context.Outputs.TestSelector.LoopExponent, 6);
    EXPECT_EQ(SelectTestRanks(context, 0, 0b1010), 0b01);
    EXPECT_EQ(SelectTestRanks(context, 1, 0b1010), 0);
  });
  // clang-format off
  bench_.ExpectRegisters({
      {0x48A8, 0x10001800}, {0x48AC, 2}, {0x48B0, 0}, {0x49A0, 8}, {0x4808, 0x08400007}, {0x480C, 0x08000007},
      {0x48E8, 0xFF0003F8}, {0x48EC, 0x010F003F}, {0x4910, 0x049801A8}, {0x4914, 0x05183063}, {0x4930, 0x31},
      {0x4200, 0x00090044}, {0x4100, 0x8690}, {0x4330, 0xFFFF1001}, {0x4198, 1},
  });
  // clang-format on
}

TEST_F(TestEngineTest, CombinedPassesTakeTwiceTheBurstsAndRunOneAtATime) {
  Run([&](MemInitContext& context) {
    // The registers are checked before the margin run, which writes 0x48A8 again with the pass
    // number in both nibbles: 0x22 runs the third pass alone. The rate of 64 appears in 0x4200 as
    // its exponent, 6.
    SetupTestSequence(context, 0b01,
                      {.Kind = SequenceKind::FourPasses,
                       .Bursts = 100,
                       .LoopExponent = 12,
                       .Addresses = ReceiveEnableAddresses,
                       .Window = {.Rate = 64},
                       .Wait = 300});
    // clang-format off
    bench_.ExpectRegisters({{0x4808, 0x0840FFE4}, {0x480C, 0x0880FF08}, {0x4810, 0x0800FFE4}, {0x4814, 0x08C0FF08},
                            {0x48A8, 0x30001800}, {0x49A0, 1}, {0x4200, 6}, {0x4100, 0x07018692}});
    // clang-format on
    EXPECT_THAT(WritesTo(0x48A8, [&] { RunMarginTest(context, 0b01, {TestVariation::FourPasses}); }),
                ElementsAre(0x00, 0x11, 0x22, 0x33));
  });
  bench_.ExpectRegisters({{0x48DC, 0x00050000}, {0x48EC, 0x000C0000}, {0x4910, 0x00181008}, {0x4914, 0x81080048}});
}

TEST_F(TestEngineTest, EachDataWindowRunsWithItsOwnLoopCount) {
  Run([&](MemInitContext& context) {
    SetupBasicTest(context, 0b01, 10, ErrorStop::Never);
    const MarginTest test{.Variation = TestVariation::DataWindows, .LoopExponents = {3, 3, 7, 5}};
    std::vector<u64> loops;
    // The two recordings are nested so that windows and loop counts come from the same run.
    const std::vector<u64> windows =
        WritesTo(0x4200, [&] { loops = WritesTo(0x49A0, [&] { EXPECT_EQ(RunMarginTest(context, 0b01, test), 0); }); });
    // Rates of 25, 25, 19 and 10 bursts, with their linear flag; the last two from entry 10 to 63.
    EXPECT_THAT(windows, ElementsAre(0x00090059, 0x00090059, 0x003F0A53, 0x003F0A4A));
    EXPECT_THAT(loops, ElementsAre(8, 8, 128, 32));
  });
}

// Each write to 0x429C holds one bit position of all lanes. At bit 6, 0xC0, 0xCC and 0xF0 have a 1
// and 0xAA a 0, so lanes 0 to 3 give 1011, the final B of 0xFFFFFFFB.
TEST_F(TestEngineTest, PatternsReachTheirLanesAndPins) {
  Run([&](MemInitContext& context) {
    // Lanes 0 to 3 carry 0xC0, 0xCC, 0xAA and 0xF0, like all the others.
    EXPECT_THAT(WritesTo(0x429C, [&] { ProgramPatternBuffer(context, 0b0011, 0b0101, 1, 0); }),
                ElementsAre(0, 4, 2, 6, 0xFFFFFFF8, 0xFFFFFFFC, 0xFFFFFFFB, 0xFFFFFFFF));

    // Signals 3, 10, 17 and 24 are A3, A10, the first bank pin and the last command pin.
    const auto victims = [&] { ProgramLfsrPatterns(context, 0, 7, 3); };
    // Signals 3 and 10 are bits 3 and 10, or 0x408, and signal 17 is bit 24. Signal 24 falls into
    // the next register as bit 11, 0x800. The third value is the second one inverted within
    // 0x0F01FFFF.
    EXPECT_THAT(WritesTo(0x41C8, victims),
                ElementsAre(0, 0x01000408, 0x0E01FBF7, 0x0F01FFFF, 0, 0x01000408, 0x0E01FBF7, 0x0F01FFFF));
    EXPECT_THAT(WritesTo(0x41CC, victims), ElementsAre(0, 0x800, 0x700, 0xF00, 0, 0x800, 0x700, 0xF00));
  });
}

TEST_F(TestEngineTest, ErrorsStickUntilClearedAndMayEndTheVariations) {
  Run([&](MemInitContext& context) {
    SetupReadWriteTest(context, 0b11, 10, ErrorStop::Never);
    SelectTestRanksOfBothChannels(context, 0b0001);
    engine_.FailingChannels = 0b10;
    const auto failingRun = [&] { EXPECT_EQ(RunMarginTest(context, 0b11, {TestVariation::CommandVictims}), 0b10); };
    // The extra 4 in the first write clears old errors. The six later variations leave it out, so
    // an error found early survives to the result.
    EXPECT_THAT(WritesTo(0x4800, failingRun), ElementsAre(5, 1, 1, 1, 1, 1, 1));
    EXPECT_EQ(RunMarginTest(context, 0b01), 0);

    SetupReadWriteTest(context, 0b11, 10, ErrorStop::OnFirstError);
    EXPECT_THAT(WritesTo(0x4800, failingRun), ElementsAre(5));

    engine_.FailingChannels = 0;
    // No channel fails any more, so the 0b10 is the error kept from the previous run.
    EXPECT_EQ(RunMarginTest(context, 0b11, {.ClearErrors = false}), 0b10);
    EXPECT_EQ(RunMarginTest(context, 0b11), 0);
  });
}

TEST_F(TestEngineTest, AHungEngineFailsEveryTestIsWaitedForOnceAndGetsItsTurnaroundsBack) {
  Run([&](MemInitContext& context) {
    SetupBasicTest(context, 0b11, 10, ErrorStop::Never);
    const auto widened = [&] { return RunMarginTest(context, 0b11, {TestVariation::SameRankReadGaps}); };
    EXPECT_THAT(WritesTo(0x440C, widened), ElementsAre(0x07060406, 0x07060507, 0x07060406));

    engine_.Hangs = true;
    const u64 startNs = bench_.Board.Clock().NowNs();
    // The first write is the unwidened pass and the second the restore; the widened pass is
    // skipped once the engine hangs.
    EXPECT_THAT(WritesTo(0x440C, [&] { EXPECT_EQ(widened(), 0b11); }), ElementsAre(0x07060406, 0x07060406));
    EXPECT_EQ(RunMarginTest(context, 0b01), 0b01);
    // Two failing runs together take about 10 s of simulated time, so the second one does not wait
    // again.
    EXPECT_NEAR(bench_.Board.Clock().NowNs() - startNs, 10e9, 0.5e9);
    EXPECT_TRUE(context.Outputs.TestEngineTimedOut);
  });
}

TEST(TestEngineFault, AStuckEngineEndsTheBootWithADeviceError) {
  sim::BoardFile file = test::LoadBoard();
  file.Hardware.Faults = {"test-engine-stuck"};
  EXPECT_EQ(test::Bench(file).Boot().Status, "EFI_DEVICE_ERROR");
}

TEST(TestRange, TheMemoryClearCoversARankWith17RowBits) {
  ControllerBench bench(Modules{{0, WithEcc(Ddr4(1, 8, 16))}});
  ASSERT_EQ(bench.BootUntrained().Status, "EFI_SUCCESS");
  // Rows end at 2^17 - 1 and columns at 1024 - 8, the start of the last burst. 16 banks of 131072
  // rows and 128 bursts make 2^28 bursts, which is 16 GiB in units of 64 bytes.
  EXPECT_EQ(bench.Board.Get<sim::TestEngine>().Covered[0][0],
            (sim::TestEngine::Coverage{.Last = {15, 131071, 1016}, .Bursts = 16 * GiB / 64}));
}

TEST(TestRange, TheMemoryTestReachesTheLastRowOfARankWith17RowBits) {
  ControllerBench bench(Modules{{0, Ddr4(1, 8, 16)}});
  bench.RunAt(MemStepSenseAmpOffset, [](MemInitContext& context) {
    TestAddressRecord record{};
    bool first = true;
    SetupRankTestRange(context, record, 0, first);
  });
  // The last row, 0x1FFFF, spans both dwords: eight ones at the top of 0x48E8 and nine, 0x1FF, at
  // the bottom of 0x48EC.
  bench.ExpectRegisters({{0x48E8, 0xFF000300}, {0x48EC, 0x000101FF}, {0x4808, 0x00400009}, {0x480C, 0x08000009}});
}

}  // namespace
}  // namespace vey::mem
