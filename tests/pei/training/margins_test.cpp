// What is done with the margins of a trained bus.
#include <gmock/gmock.h>

#include "pei/memory_training/data/latency_steps.h"
#include "pei/memory_training/data/margin_report.h"
#include "pei/memory_training/data/resume.h"
#include "tests/pei/training/training_bench.h"

namespace vey::mem {
namespace {

using sim::Bits;
using test::TrainingBench;
using testing::ElementsAre;

TEST(RoundTrip, EndsOnTheBoardsFloor) {
  TrainingBench bench("desktop-ddr3l");
  // The lanes of a rank spread over 70 steps, so one round trip has to suit both the earliest and
  // the latest.
  bench.ForEachPath([](auto& path, int, int, int lane) { path.FirstReadEdge = 1400 + 10 * lane; });
  bench.Before(MemStepRoundTripOptimization, [&](MemInitContext& context) {
    EXPECT_EQ(OptimizeRoundTrip(context), MemStatusSuccess);
    for (auto [channel, rank] : PopulatedRanks(context)) {
      // Equality is asked for: a larger value would waste latency, a smaller one would break the
      // floor.
      EXPECT_EQ(context.Channel(channel).RoundTrip[rank], bench.Wires.View(channel).RoundTripFloor(rank));
    }
    EXPECT_EQ(bench.Wires.WorstErrors().ReceiveEnable, 0);
    EXPECT_TRUE(context.Inputs.DesktopCpu);
  });
}

// Both channels are swept over one range, which here lies beyond what the near one's IO latency can follow.
TEST(RoundTrip, KeepsTheGatesOfChannelsFarApart) {
  TrainingBench bench("desktop-ddr3l");
  // The channels are 800 steps apart, so the shared sweep cannot suit both from one end to the
  // other.
  bench.ForEachPath([](auto& path, int channel, int, int) { path.FirstReadEdge = channel == 0 ? 1100 : 1900; });
  bench.Before(MemStepRoundTripOptimization, [&](MemInitContext& context) {
    EXPECT_EQ(OptimizeRoundTrip(context), MemStatusSuccess);
    EXPECT_EQ(bench.Wires.WorstErrors().ReceiveEnable, 0);
  });
}

TEST(Turnaround, TakesExactlyTheSlackThatEachChannelHas) {
  TrainingBench bench("desktop-ddr3l");
  bench.ForEachPath([](auto& path, int, int, int) { path.WriteStrobe = 300; });
  // The slack is crossed between the channels: channel 0 has it from read to write and channel 1
  // from write to read. A step that applied one channel's result to the other would fail.
  bench.Wires.Truth[0].ReadToWrite = bench.Wires.Truth[1].WriteToRead = {.SameRank = 1, .OtherRank = 0};
  bench.Wires.Truth[0].WriteToRead = bench.Wires.Truth[1].ReadToWrite = {.SameRank = 0, .OtherRank = 0};
  bench.Wires.Truth[0].WriteToWrite = {.OtherRank = 1};
  bench.Before(MemStepTurnaroundOptimization, [&](MemInitContext& context) {
    // Returns the register values in an array, so the set taken before the step does not follow
    // later changes.
    const auto gaps = [&] {
      const sim::RegisterFile& registers = bench.Registers;
      return std::array{registers[0x4010], registers[0x4014], registers[0x4018], registers[0x4410], registers[0x4414]};
    };
    const auto before = gaps();
    EXPECT_EQ(TurnaroundStep(context), MemStatusSuccess);
    // Subtracting 0x0101 takes one from each of the two lowest bytes, and 0x010000 one from the
    // third. The registers of gaps without slack must stay as they were.
    EXPECT_THAT(gaps(),
                ElementsAre(before[0] - 0x0101, before[1], before[2] - 0x010000, before[3], before[4] - 0x0101));
    // Shorter gaps are worth nothing if the bus fails with them, so the traffic is tried
    // afterwards.
    EXPECT_TRUE(bench.Wires.CarriesTraffic());
  });
}

TEST(MarginCheck, RestartsOnceWithHigherTargetsForTheShortSide) {
  TrainingBench bench("mobile-lpddr3");
  bench.ForEachPath([](auto& path, int, int, int) {
    // The read eye is half as wide as the write eye, which makes reading the short side.
    path.Read.HalfWidth = 10;
    path.Write.HalfWidth = 20;
    path.Read.TimingSkew = {};
  });
  MarginLimits limits{};
  const sim::BootResult boot = bench.BootWithCheckpoint([&](MemInitContext& context, MemInitStepId step) {
    // The limits are copied at the save step, when the restart is over and the raised targets are
    // in place.
    if (step == MemStepSaveData) limits = *context.RegisterCache->MarginLimits;
    return false;
  });
  EXPECT_TRUE(boot.Succeeded());
  // The repeated code shows the second pass through training; the single 0xDD58 shows that the
  // pass was not repeated again.
  EXPECT_EQ(std::ranges::count(boot.PostCodes(), 0xDD2B), 2);
  EXPECT_EQ(std::ranges::count(boot.PostCodes(), 0xDD58), 1);
  // The first two limits end 80 above those of the next entry, while the third is 90 in both: the
  // raise applies to one side and not to its last limit.
  EXPECT_THAT(limits[0].Limits, ElementsAre(320, 400, 90));
  EXPECT_THAT(limits[1].Limits, ElementsAre(240, 320, 90));
  EXPECT_THAT(limits[2].Limits, ElementsAre(480, 600, 160));
}

TEST(MarginReport, MatchesTheEyesAndChangesNothing) {
  TrainingBench bench("mobile-ddr4");
  bench.Before(MemStepRankMarginReport, [&](MemInitContext& context) {
    // One lane becomes the worst of its rank, and drifts: earlier in time, and up in voltage.
    sim::RankLaneTruth& worst = bench.Wires.Truth[1].Ranks[1].Lanes[6];
    worst.Read.HalfWidth = 9;
    worst.Read.Timing -= 2;
    worst.Write.HalfHeight = 7;
    worst.Write.Vref += 2;
    // The eyes are measured before the step, as the reference for its report and for the check
    // that it moved nothing.
    const sim::LaneWindow read = bench.Wires.Window(sim::DdrChannel::Read, 1, 1, 6);
    const sim::EyePosition write = bench.WriteEye(1, 1, 6);
    const sim::TrainingErrors before = bench.Wires.WorstErrors();

    context.Inputs.BootMode = MemInitBootMode::Fast;
    EXPECT_EQ(RankMarginReportStep(context), MemStatusSuccess);
    const BitSetting timing = context.Channel(1).RxBitDeskew[1][0][7];
    // The setting lies off the centre, so one margin grows by what the other loses: a half width
    // of 9 and a setting of 2 would give 11 and 7.
    EXPECT_NEAR(timing.FirstReport, read.HalfWidth + read.Setting, 1.5);
    EXPECT_NEAR(timing.LastReport, read.HalfWidth - read.Setting, 1.5);
    const BitSetting vref = context.Channel(1).TxBitVref[1][0][7];
    // The signs are reversed here, because WriteEye tells where the eye lies as seen from the
    // setting. A half height of 7 with the eye 2 higher would give 5 and 9.
    EXPECT_NEAR(vref.FirstReport, write.HalfHeight - write.Vref[0], 1.5);
    EXPECT_NEAR(vref.LastReport, write.HalfHeight + write.Vref[0], 1.5);
    EXPECT_EQ(context.Channel(0).RxBitDeskew[1][0][7].FirstReport, 0);  // no such rank

    // The sweep moves timings and voltages to find the edges, so each has to be put back.
    EXPECT_EQ(bench.Wires.WorstErrors(), before);
    EXPECT_EQ(bench.Registers[0x48B0], 0x3000u);
  });
}

TEST(Resume, LatchesEachRankOnce) {
  TrainingBench bench("desktop-ddr4");
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    // The watch has to be in place before the step, or the latching writes would be missed.
    const auto& writes = bench.WatchWrites(sim::Space::Memory, context.Inputs.MchBar + 0x3080, 4);
    EXPECT_EQ(ResumeChannelRestoreStep(context), MemStatusSuccess);
    std::vector<u32> latches;
    // The mask drops bit 1 of the field. The upper two bits then count 0, 1, 2, and the lowest bit
    // is set in each write.
    for (const sim::Cycle& write : writes) latches.push_back(Bits(write.Value, 23, 20) & 0b1101);
    EXPECT_THAT(latches, ElementsAre(0b0001, 0b0101, 0b1001));
    EXPECT_EQ(bench.Registers[0x4628], 0x02020202u);
    EXPECT_TRUE(sim::BitSet(bench.Registers[0x4654], 4));
  });
}

}  // namespace
}  // namespace vey::mem
