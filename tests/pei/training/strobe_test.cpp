// Finding the read and write strobes.
#include <gtest/gtest.h>

#include "pei/memory_training/data/latency_steps.h"
#include "pei/memory_training/data/read_mpr.h"
#include "pei/memory_training/data/receive_enable.h"
#include "pei/memory_training/data/timing_steps.h"
#include "pei/memory_training/data/write_leveling.h"
#include "tests/pei/training/training_bench.h"

namespace vey::mem {
namespace {

using sim::Bits;
using test::TrainingBench;

TEST(ReceiveEnable, OpensEveryGateHalfAClockBeforeItsStrobe) {
  const struct {
    int FirstLane, PerLane;
  } flights[] = {{1090, 0}, {1090, 25}, {1450, 13}, {1780, 25}};
  for (const char* board : {"desktop-ddr3l", "mobile-ddr4", "mobile-lpddr3"}) {
    TrainingBench bench(board);
    bench.Before(MemStepReceiveEnable, [&](MemInitContext& context) {
      for (const auto& [firstLane, perLane] : flights) {
        SCOPED_TRACE(testing::Message() << board << ' ' << firstLane << '+' << perLane);
        bench.ForEachPath(
            [&](auto& path, int, int rank, int lane) { path.FirstReadEdge = firstLane + rank + lane * perLane; });
        EXPECT_EQ(TrainReceiveEnable(context), MemStatusSuccess);
        EXPECT_EQ(bench.Wires.WorstErrors().ReceiveEnable, 0);
        for (const Lane lane : PopulatedLanes(context)) {
          EXPECT_NEAR(context.Channel(lane.Channel).ReceiveEnable[0][lane.Byte], 255.5, 191.5);
        }
        EXPECT_FALSE(bench.Rank(1, 0).InMprMode());
      }
    });
  }
}

TEST(WriteLeveling, FindsPhaseAndClockOfEveryStrobe) {
  const struct {
    const char* What;
    std::array<int, 3> Strobes;  // of channel 0's ranks
    int OfChannel1;
    int PerLane;
    u32 Latencies;  // of those three ranks
    u32 AddedGap;   // between writes to the ranks of a DIMM
  } cases[] = {
      {"fly-by across a clock", {290, 290, 290}, 420, 14, 0b010101, 0},
      {"beyond the latency field", {640, 640, 640}, 640, 3, 0b101010, 0},
      {"ranks a clock apart share a latency", {230, 358, 230}, 230, 0, 0b000000, 1},
      {"ranks that no delay can align", {200, 516, 200}, 200, 0, 0b001000, 2},
      {"one channel is done before the other can start", {44, 44, 44}, 200, 0, 0b000000, 0},
  };
  for (const auto& [what, strobes, ofChannel1, perLane, latencies, addedGap] : cases) {
    SCOPED_TRACE(what);
    TrainingBench bench("desktop-ddr4");
    bench.Policy<MemoryConfig>().TrainingEnables.ReadVrefSweepMpr = false;
    bench.ForEachPath([&](auto& path, int channel, int rank, int lane) {
      path.WriteStrobe = (channel == 0 ? strobes[rank % 3] : ofChannel1) + lane * perLane;
    });
    bench.Before(MemStepWriteLeveling, [&](MemInitContext& context) {
      const u32 gap = Bits(bench.Registers[0x4018], 21, 16);
      EXPECT_EQ(WriteLevelingStep(context), MemStatusSuccess);
      EXPECT_LE(bench.Wires.WorstErrors().WriteStrobe, 1);
      EXPECT_EQ(bench.Wires.WorstErrors().ReceiveEnable, 0);
      EXPECT_EQ(Bits(bench.Registers[0x4278], 5, 0), latencies);
      EXPECT_EQ(Bits(bench.Registers[0x4018], 21, 16), gap + addedGap);
      EXPECT_GE(context.Channel(0).TxDqs[0][0], 64);
    });
  }
}

TEST(Training, ReportsABrokenLane) {
  using Break = void (*)(sim::ChannelTruth&);
  constexpr Break StrobeLow = [](auto& truth) { truth.Lanes[5].ReadStrobe = sim::Stuck::Low; };
  constexpr Break StrobeHigh = [](auto& truth) { truth.Lanes[5].ReadStrobe = sim::Stuck::High; };
  constexpr Break NoFeedback = [](auto& truth) { truth.Lanes[5].LevelingFeedback = sim::Stuck::High; };
  constexpr Break NoWrites = [](auto& truth) { truth.Ranks[0].Lanes[5].Write.Vref = 100; };
  constexpr Break NarrowEye = [](auto& truth) {
    truth.Ranks[0].Lanes[5].Read.HalfWidth = 2;
    truth.Ranks[0].Lanes[5].Read.TimingSkew = {};
  };
  const struct {
    MemInitStepId Id;
    MemInitStatus (*Step)(MemInitContext&);
    Break Fault;
    bool Stop;
    MemInitStatus Status;
  } cases[] = {
      {MemStepReceiveEnable, TrainReceiveEnable, StrobeLow, true, MemStatusReceiveEnableWidth},
      {MemStepReceiveEnable, TrainReceiveEnable, StrobeLow, false, MemStatusSuccess},
      {MemStepReceiveEnable, TrainReceiveEnable, StrobeHigh, true, MemStatusReceiveEnableWidth},
      {MemStepReceiveEnable, TrainReceiveEnable, StrobeHigh, false, MemStatusReceiveEnableWidth},
      {MemStepReadMprTraining, ReadMprTrainingStep, StrobeLow, false, MemStatusEmptyWindow},
      {MemStepWriteLeveling, WriteLevelingStep, NoFeedback, true, MemStatusWriteLevelingWindow},
      {MemStepWriteLeveling, WriteLevelingStep, NoWrites, false, MemStatusWriteLevelingWindow},
      {MemStepReadTimingCentering1D, ReadTimingCentering1DStep, NarrowEye, true, MemStatusNarrowEye},
      {MemStepReadTimingCentering1D, ReadTimingCentering1DStep, NarrowEye, false, MemStatusSuccess},
      {MemStepRoundTripOptimization, OptimizeRoundTrip, StrobeLow, false, MemStatusRoundTrip},
      {MemStepRoundTripOptimization, TurnaroundStep, StrobeLow, false, MemStatusTurnaround},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(&test - cases);
    TrainingBench bench("desktop-ddr3l");
    bench.Before(test.Id, [&](MemInitContext& context) {
      context.Config().Flags2.StopOnTrainingFailure = test.Stop;
      test.Fault(bench.Wires.Truth[1]);
      EXPECT_EQ(test.Step(context), test.Status);
    });
  }
}

}  // namespace
}  // namespace vey::mem
