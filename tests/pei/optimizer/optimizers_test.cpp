// The optimizers against the board's hidden best settings.
#include <gtest/gtest.h>

#include "pei/memory_training/optimizer/dram_termination.h"
#include "pei/memory_training/optimizer/optimizer_steps.h"
#include "sim/board/compensation.h"
#include "tests/pei/support/wired_bench.h"

namespace vey::mem {
namespace {

using sim::Bits;
using sim::DdrChannel;
using test::WiredBench;

// The same for every lane, so that none is beyond what the optimizers measure.
void SetEyes(WiredBench& bench, double halfWidth, double readHalfHeight, double writeHalfHeight) {
  // The values overwrite the simulated board's hidden truth, so they must be in place before the
  // boot that measures them. Width is shared by reads and writes, while the heights differ by
  // direction. Clearing both skews leaves the lanes with the same timing.
  for (sim::ChannelTruth& channel : bench.Wires.Truth) {
    for (sim::RankTruth& rank : channel.Ranks) {
      for (sim::RankLaneTruth& lane : rank.Lanes) {
        lane.Read.HalfWidth = lane.Write.HalfWidth = halfWidth;
        lane.Read.TimingSkew = lane.Write.TimingSkew = {};
        lane.Read.HalfHeight = readHalfHeight;
        lane.Write.HalfHeight = writeHalfHeight;
      }
    }
  }
}

// Takes the minimum over the populated ranks and byte lanes, so one poor lane decides the result.
// The start of 64 is also the ceiling: an eye wider than that, or a context without populated
// ranks, gives 64.
double NarrowestEye(WiredBench& bench, const MemInitContext& context, DdrChannel::Direction direction) {
  double narrowest = 64;
  for (auto [channel, rank] : PopulatedRanks(context)) {
    for (u8 byte : ByteLanes(context)) {
      narrowest = std::min(narrowest, bench.Wires.Window(direction, channel, rank, byte).HalfWidth);
    }
  }
  return narrowest;
}

// The context keeps a copy of the mode registers it has written, and this compares the copy with
// what the devices really hold. Registers 1, 2 and 5 are the ones that carry Rtt_Nom, Rtt_WR and
// Rtt_Park on DDR4.
void ExpectShadowsMatchTheDevices(WiredBench& bench, const MemInitContext& context) {
  for (auto [channel, rank] : PopulatedRanks(context)) {
    for (u8 number : {1, 2, 5}) {
      EXPECT_EQ(context.ModeRegisters(channel, rank).Mr[number], bench.Wires.View(channel).Rank(rank).Now.Mr[number]);
    }
  }
}

TEST(Optimizers, FindEachLanesBestSettingsAndWidenTheEyes) {
  WiredBench bench("desktop-ddr4");
  SetEyes(bench, 18, 28, 14);
  bench.Policy<MemoryConfig>().FeatureBits = {};
  bench.Policy<MemoryConfig>().TrainingEnables.DramTermination = false;
  // The steps are called by hand just before the boot would reach the first of them, so training
  // has already produced working timings and the eyes can be measured before and after in one
  // callback.
  bench.Before(MemStepTxEqDrive, [&](MemInitContext& context) {
    const double readBefore = NarrowestEye(bench, context, DdrChannel::Read);
    const double writeBefore = NarrowestEye(bench, context, DdrChannel::Write);
    // The steps share one context and run in this order, each on top of the settings that the
    // earlier ones left. A failing step is recorded without ending the loop, so the later ones
    // still run.
    for (auto step : {TxEqDriveStep, RxCompOffsetStep, WriteOffsetStep, RxEqualizationStep, RxByteSettingsStep}) {
      EXPECT_EQ(step(context), MemStatusSuccess);
    }
    // The narrowest lane must gain more than 1, so an improvement elsewhere cannot hide a lane
    // that stayed put. If it began at 10, it would have to end above 10 + 1 = 11.
    EXPECT_GT(NarrowestEye(bench, context, DdrChannel::Read), readBefore + 1);
    EXPECT_GT(NarrowestEye(bench, context, DdrChannel::Write), writeBefore + 1);
    EXPECT_TRUE(bench.Wires.CarriesTraffic());

    for (auto [channel, rank] : PopulatedRanks(context)) {
      for (u8 byte : ByteLanes(context)) {
        const auto read = bench.Wires.View(channel).ReadSettingErrors(rank, byte);
        const auto write = bench.Wires.View(channel).WriteSettingErrors(rank, byte);
        // Multiplying by 1. turns the integer errors into doubles, because a braced list of double
        // refuses a narrowing conversion from a variable integer.
        for (double error :
             std::initializer_list<double>{read.Termination, 1. * read.Equalization, 1. * read.Setting, 1. * read.Bias,
                                           1. * write.Equalization, 1. * write.DriveUp, 1. * write.Slew}) {
          // The errors are signed, hence the absolute value: a setting may land up to two on
          // either side of the best. The plus signs print the u8 numbers as digits instead of
          // characters.
          EXPECT_LE(std::abs(error), 2) << "channel " << +channel << ", rank " << +rank << ", byte " << +byte;
        }
      }
    }
  });
}

// No boot runs this step, since memory init always clears its enable.
TEST(Optimizers, TheDriveHalvesAreTriedTogether) {
  WiredBench bench("desktop-ddr3l");
  SetEyes(bench, 13, 28, 28);
  // Moves the hidden best drive of one lane, channel 0 byte 0, which is the lane examined below.
  // It has to be set before the step measures.
  bench.Wires.Truth[0].Lanes[0].BestDrive = 44;
  bench.Before(MemStepDramTermination, [&](MemInitContext& context) {
    EXPECT_EQ(DriveHalvesStep(context), MemStatusSuccess);
    // Both halves are checked, since a step that moved one half and left the other behind would
    // satisfy a single check. The tolerance of 4 is twice that of the test above.
    EXPECT_NEAR(bench.Wires.View(0).WriteSettingErrors(0, 0).DriveUp, 0, 4);
    EXPECT_NEAR(bench.Wires.View(0).WriteSettingErrors(0, 0).DriveDown, 0, 4);
  });
}

TEST(Optimizers, AMobileProcessorTradesSpareMarginForPower) {
  WiredBench bench("mobile-lpddr3");
  // The eyes are far larger than in the desktop tests (a half width of 24 against 18 or 13), which
  // gives the steps margin that they can give up.
  SetEyes(bench, 24, 40, 40);
  bench.Before(MemStepDramTermination, [&](MemInitContext& context) {
    // The list is held by reference and fills as writes happen, so it must be requested before the
    // step runs. A copy taken here would stay empty.
    const auto& modeRegisterWrites = bench.WatchWrites(sim::Space::Memory, context.Inputs.MchBar + 0x4214, 4);
    EXPECT_EQ(DramTerminationStep(context), MemStatusSuccess);
    // The low byte of each written value is the number of the mode register, so this counts the
    // writes to register 11. Two ranks with one write for the trial and one for the final choice
    // make 4.
    EXPECT_EQ(std::ranges::count_if(modeRegisterWrites, [](auto write) { return Bits(write.Value, 7, 0) == 11; }), 4)
        << "two ranks try the first candidate, and take it";
    // In LPDDR3 mode register 11, zero in bits 1 and 0 turns the data termination off, so the
    // first candidate is the one that spends no power on termination.
    EXPECT_EQ(Bits(bench.Wires.View(0).Rank(0).Now.Mr[11], 1, 0), 0u);
    EXPECT_TRUE(sim::BitSet(bench.Registers[0x4028], 12));

    EXPECT_EQ(RxByteSettingsStep(context), MemStatusSuccess);
    // The sign matters here: the setting must end at least 6 below the best one, where the desktop
    // test accepts no more than 2 either way. A step that sought the widest eye would fail this.
    EXPECT_LE(bench.Wires.View(0).ReadSettingErrors(0, 0).Setting, -6);
  });
}

// The population decides what is swept: Rtt_WR and Rtt_Park always, and with two DIMMs the idle DIMM's Rtt_Nom too.
TEST(DramTermination, GrowsStrongerWhereTheIdleRanksNeedIt) {
  // EmptySlot names a DIMM to take out. Left empty, the board keeps the population from its
  // description.
  const struct {
    const char* Board;
    const char* Population;
    std::optional<u8> EmptySlot;
  } cases[] = {
      {"desktop-ddr4", "two DIMMs in channel 0", {}},
      {"desktop-ddr4", "one DIMM of two ranks per channel", 1},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(std::string(test.Board) + ", " + test.Population);
    sim::BoardFile board = test::LoadBoard(test.Board);
    // This edits the loaded copy of the board, so it must come before the bench is built from it.
    // The condition asks whether a slot was given, not whether its number is nonzero.
    if (test.EmptySlot) board.Hardware.Slots[*test.EmptySlot].reset();
    WiredBench bench(board);
    SetEyes(bench, 18, 28, 14);
    bench.Policy<MemoryConfig>().FeatureBits = {};
    // Sets what channel 0 hides as its best idle conductance, and the quality of that same channel
    // is measured before and after the step.
    bench.Wires.Truth[0].BestIdleConductance = 5;
    bench.Before(MemStepDramTermination, [&](MemInitContext& context) {
      const double before = bench.Wires.View(0).QualityOfRank(0).Read;
      EXPECT_EQ(DramTerminationStep(context), MemStatusSuccess);
      EXPECT_GT(bench.Wires.View(0).QualityOfRank(0).Read, before + 0.01);
      // The sweep writes trial values to the devices. If the copy in the context still held a
      // trial or an old value afterwards, a later write built from it would change the termination
      // again.
      ExpectShadowsMatchTheDevices(bench, context);
      EXPECT_TRUE(bench.Wires.CarriesTraffic());
    });
  }
}

TEST(CommandOptimizers, GiveEachChannelItsOwnSettingsWhichAFastBootRestores) {
  WiredBench bench("desktop-ddr4");
  // The channels' best values lie too far apart for one shared setting. With a tolerance of 2,
  // drive has to end within 24 to 28 on one channel and 34 to 38 on the other, and slew within 22
  // to 26 and 36 to 40.
  bench.Wires.Truth[0].BestCommandDrive = 26;
  bench.Wires.Truth[1].BestCommandDrive = 36;
  bench.Wires.Truth[0].BestCommandSlew = 24;
  bench.Wires.Truth[1].BestCommandSlew = 38;
  bench.Policy<MemoryConfig>().TrainingEnables.DramTermination = false;
  bench.Policy<MemoryConfig>().TrainingEnables.Turnaround = false;

  std::vector<std::array<double, 2>> laneQualities;
  // The order matters: the cold boot trains and leaves its results in the same bench, and the fast
  // boot then has to work from them.
  for (sim::PowerEvent event : {sim::PowerEvent::Cold, sim::PowerEvent::Fast}) {
    // An assertion that ends the test, because the settings and qualities read below mean nothing
    // after a failed boot.
    ASSERT_TRUE(bench.Boot(event).Succeeded());
    for (u8 channel : Indexes(MaxChannels)) {
      EXPECT_NEAR(bench.Wires.View(channel).CommandSettingErrors().Drive, 0, 2);
      EXPECT_NEAR(bench.Wires.View(channel).CommandSettingErrors().Slew, 0, 2);
    }
    EXPECT_LE(bench.Wires.WorstErrors().Command, 2);
    laneQualities.push_back({bench.Wires.View(1).ReadQuality(1, 5), bench.Wires.View(1).WriteQuality(1, 5)});
  }
  // Compares the doubles exactly, which holds if the fast boot puts back the very same settings
  // for this lane. A second search that merely came close could differ.
  EXPECT_EQ(laneQualities[0], laneQualities[1]);
}

TEST(CommandOptimizers, EndWhenCompensationIsStuck) {
  WiredBench bench("desktop-ddr4");
  bench.Before(MemStepCommandDriveOptimization, [&](MemInitContext& context) {
    // Set inside the callback, so the controller is set up and trained with working compensation
    // and only the two command steps meet codes that no longer follow their targets. Both must
    // still return with success.
    bench.Board.Get<sim::Compensation>().CodesStuckHigh = true;
    EXPECT_EQ(CommandDriveOptimizationStep(context), MemStatusSuccess);
    EXPECT_EQ(CommandSlewOptimizationStep(context), MemStatusSuccess);
  });
}

}  // namespace
}  // namespace vey::mem
