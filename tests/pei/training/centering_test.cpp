// Centring bytes and bits in their eyes.
#include "pei/memory_training/margin/centering.h"

#include <set>

#include <gmock/gmock.h>

#include "pei/memory_training/data/sense_amp.h"
#include "pei/memory_training/data/vref_sweeps.h"
#include "pei/memory_training/data/write_vref_centering.h"
#include "tests/pei/training/training_bench.h"

namespace vey::mem {
namespace {

using test::TrainingBench;
using testing::DoubleNear;
using testing::Each;

TEST(SenseAmp, BalancesEveryComparator) {
  TrainingBench bench("desktop-ddr3l");
  bench.ForEachPath([](auto& path, int, int, int lane) {
    // Each lane gets a level of its own, from -16 on lane 0 to 12 on lane 7, and the bits within
    // it are spread by up to 8 either way. The byte level has to follow the former and the
    // comparators the latter.
    path.Read.Vref = 4 * lane - 16;
    path.Read.VrefSkew = {-8, 8, -4, 4, 0, 6, -6, 2};
  });
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    EXPECT_EQ(SenseAmpOffsetStep(context), MemStatusSuccess);
    for (const auto [channel, byte] : PopulatedLanes(context)) {
      EXPECT_NEAR(bench.Wires.View(channel).ReadVref(0, byte), 4 * byte - 16, 2);
      // The limit of 2 is far below the spread of 8, so it can hold only if each bit was corrected
      // by itself.
      EXPECT_THAT(bench.ReadEye(channel, 0, byte).Vref, Each(DoubleNear(0, 2)));
    }
  });
}

TEST(Deskew, FollowsEachBitOfANarrowEyeAndIsDroppedOnAWideOne) {
  constexpr int WideLane = 2;
  TrainingBench bench("desktop-ddr3l");
  bench.ForEachPath([](auto& path, int, int, int lane) {
    for (sim::EyeTruth* eye : {&path.Read, &path.Write}) {
      // The wide eye is twice as wide as the others, so a skew of 3 costs it little.
      eye->HalfWidth = lane == WideLane ? 26 : 13;
      eye->TimingSkew = {3, -3, 0, 2, -2, 1, -1, 3};
    }
    path.Read.Timing = 34;
    path.Write.Timing = -2;
  });
  // Nothing is called here: the deskew already ran in the boot up to this step, and the hook only
  // inspects what it left.
  bench.Before(MemStepRankMarginReport, [&](MemInitContext& context) {
    for (const auto [channel, byte] : PopulatedLanes(context)) {
      // The plus turns the byte into an int, so that the trace prints a number and not a
      // character.
      SCOPED_TRACE(+byte);
      const sim::ChannelView view = bench.Wires.View(channel);
      const bool wide = byte == WideLane;
      EXPECT_EQ(view.Lane(byte, 0x10) == 0 && view.Lane(byte, 0x30) == 0, wide);
      EXPECT_EQ(sim::Bits(view.Lane(byte, 0x70), 30, 29), wide ? 0b11u : 0u);
      // Without deskew the full skew of 3 may remain on the wide lane; the narrow ones must come
      // within 1.
      EXPECT_THAT(bench.ReadEye(channel, 0, byte).Timing, Each(DoubleNear(0, wide ? 3 : 1)));
      EXPECT_THAT(bench.WriteEye(channel, 0, byte).Timing, Each(DoubleNear(0, wide ? 3 : 1)));
      EXPECT_THAT(bench.ReadEye(channel, 0, byte).Vref, Each(DoubleNear(0, 3)));
    }
  });
}

// Channel 0 has one rank, channel 1 has two.
TEST(WriteVrefSweep, JudgesEachChannelByItsOwnRanks) {
  TrainingBench bench("mobile-ddr4");
  bench.ForEachPath([](auto& path, int channel, int, int) {
    // The channels need levels 12 apart. One level for both would miss at least one of them by 6,
    // twice what the check below allows.
    path.Write = {.Vref = channel == 0 ? 6 : -6, .HalfWidth = 24, .HalfHeight = 13};
  });
  bench.Before(MemStepWriteVrefSweep, [&](MemInitContext& context) {
    EXPECT_EQ(WriteVrefSweepStep(context), MemStatusSuccess);
    EXPECT_LE(bench.Wires.WorstErrors().WriteVref, 3);
  });
}

TEST(WriteVrefCentering, GivesEachDdr4DeviceItsOwnLevel) {
  TrainingBench bench("mobile-ddr4");
  bench.Before(MemStepWriteVrefCentering3Point, [&](MemInitContext& context) {
    EXPECT_LE(bench.Wires.WorstErrors().WriteVref, 1);
    // Neighbouring lanes, and the two ranks of a lane, now move in opposite directions, so no
    // shared level can serve them.
    bench.ForEachPath([](auto& path, int, int rank, int lane) { path.Write.Vref += (lane + rank) % 2 == 0 ? 3 : -3; });
    EXPECT_EQ(WriteVrefCentering(context), MemStatusSuccess);

    // The write timing is then measured at seven levels of the tested rank's devices. Only its end gives the
    // devices of all ranks their own levels back.
    std::set<u8> levels;
    bench.Board.Observers.emplace_back([&](const sim::Cycle&) {
      // A timing offset other than zero marks a margin test in progress. Levels set at other
      // moments are not counted.
      const bool timingMoved = sim::Bits(bench.Wires.View(0).Lane(3, 0x7C), 17, 12) != 0;
      if (timingMoved) levels.insert(bench.Rank(0, 0).Now.VrefDq[3]);
    });
    EXPECT_EQ(CenterTiming2D(context, 0b01, MarginWriteTiming, {.SevenPoints = true}), MemStatusSuccess);
    // The observer refers to a local set and has to go before the set does. It is the last one
    // added, so pop_back removes the right one.
    bench.Board.Observers.pop_back();
    EXPECT_EQ(levels.size(), 7u);
    EXPECT_LE(bench.Wires.WorstErrors().WriteVref, 1);
  });
}

TEST(WriteVrefCentering, FindsAnLpddr3WindowThatMissesTheNominalLevel) {
  TrainingBench bench("mobile-lpddr3");
  bench.Before(MemStepWriteVrefCentering3Point, [&](MemInitContext& context) {
    for (const int level : {35, -35, 7}) {
      // The lanes lie at level - 1, level and level + 1, so the window they share stays centred on
      // the level itself.
      bench.ForEachPath([&](auto& path, int, int, int lane) { path.Write.Vref = level + lane % 3 - 1; });
      EXPECT_EQ(WriteVrefCentering1DStep(context), MemStatusSuccess);
      // The level is a signed field of seven bits, from -64 to 63, so both 35 and -35 fit.
      EXPECT_NEAR(sim::SignedBits(bench.Registers[0x84], 20, 14), level, 1);
    }
  });
}

TEST(ReadCentering, RecoversFromADriftOfEachQuantity) {
  TrainingBench bench("mobile-lpddr3");
  bench.Before(MemStepMarginCheck, [&](MemInitContext& context) {
    // A drift within what the round trip leaves: the latest edge may already lie at its half clock.
    for (sim::ChannelTruth& truth : bench.Wires.Truth) truth.RoundTripMargin = 0;
    // Even and odd lanes drift apart, which a correction common to all lanes could not repair.
    bench.ForEachPath([](auto& path, int, int, int lane) { path.FirstReadEdge += lane % 2 == 0 ? 24 : -24; });
    EXPECT_EQ(CenterParamPerByte(context, 0b11, MarginReceiveEnable), MemStatusSuccess);
    EXPECT_LE(bench.Wires.WorstErrors().ReceiveEnable, 4);

    bench.ForEachPath([](auto& path, int, int, int) { path.Read.Vref += 10; });
    EXPECT_EQ(CenterParamPerByte(context, 0b11, MarginReadVref), MemStatusSuccess);
    EXPECT_LE(bench.Wires.WorstErrors().ReadVref, 3);

    // Moves each eye towards 32, for example 34 to 29 and 30 to 35, so the drift does not push it
    // to the end of the range.
    bench.ForEachPath([](auto& path, int, int, int) { path.Read.Timing += path.Read.Timing > 32 ? -5 : 5; });
    EXPECT_EQ(CenterTiming2D(context, 0b11, MarginReadTiming, {.SeparateEdges = true, .SevenPoints = true}),
              MemStatusSuccess);
    EXPECT_LE(bench.Wires.WorstErrors().ReadTiming, 2);
    // The OR is zero only if both are: the offset in the lane's register and the context's record
    // of it. An offset left by the sweep would shift later traffic.
    EXPECT_EQ(bench.Wires.View(1).Lane(4, 0x7C) | context.Channel(1).MarginOffsets[4], 0u);
  });
}

}  // namespace
}  // namespace vey::mem
