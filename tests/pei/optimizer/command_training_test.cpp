// Training the command bus against the board's hidden skews.
#include <gtest/gtest.h>

#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_training/command/ca_training.h"
#include "pei/memory_training/command/command_margins.h"
#include "pei/memory_training/command/command_shift.h"
#include "pei/memory_training/command/command_steps.h"
#include "pei/memory_training/command/early_clock.h"
#include "pei/memory_training/margin/results.h"
#include "sim/board/memory_controller.h"
#include "sim/board/spd_builder.h"
#include "tests/pei/support/wired_bench.h"

namespace vey::mem {
namespace {

using sim::Bits;
using test::WiredBench;

// With one DIMM a channel, whose command lines settle well within a clock.
TEST(LateCommandTraining, CentresASkewedBusAtEitherRate) {
  sim::BoardFile file = test::LoadBoard("desktop-ddr4");
  file.Hardware.Slots[1].reset();
  for (const auto& [rate, roundTripDrop] : {std::pair{1, 4}, {2, 2}}) {
    SCOPED_TRACE(rate);
    WiredBench bench(file);
    // The two command groups are skewed in opposite directions, and the two channels get opposite
    // voltage offsets, so a mixed-up group, channel or sign cannot pass unnoticed.
    bench.Wires.Truth[0].CommandSkew = {-9, 9};
    bench.Wires.Truth[0].CommandVref = 12;
    bench.Wires.Truth[1].CommandVref = -12;
    bench.Before(MemStepCommandRate, [&](MemInitContext& context) {
      for (u8 channel : PopulatedChannels(context)) context.Timings(channel).NMode = rate;
      // Read before CommandRateStep, which lowers this field by 4 clocks at rate 1 and by 2 at
      // rate 2.
      const u32 roundTrip = Bits(bench.Registers[0x4020], 6, 0);
      CommandRateStep(context);
      EXPECT_EQ(Bits(bench.Registers[0x401C], 3, 2), rate - 1u);
      EXPECT_EQ(Bits(bench.Registers[0x4020], 6, 0), roundTrip - roundTripDrop);

      EXPECT_EQ(LateCommandTraining(context), MemStatusSuccess);
      EXPECT_EQ(CenterCommandVref(context), MemStatusSuccess);
      EXPECT_LE(bench.Wires.WorstErrors().Command, 2);
      // One register holds both channels' offsets as signed 7-bit fields, the first channel's in
      // bits 6 to 0 and the second's in bits 13 to 7.
      EXPECT_NEAR(sim::SignedBits(bench.Registers[0x84], 6, 0), 12, 2);
      EXPECT_NEAR(sim::SignedBits(bench.Registers[0x84], 13, 7), -12, 2);

      // Normalizing may move phases only together, so the errors relative to the clock have to
      // stay exactly as they were, with no tolerance.
      const sim::TrainingErrors before = bench.Wires.WorstErrors();
      EXPECT_EQ(NormalizeCommandPis(context), MemStatusSuccess);
      EXPECT_EQ(bench.Wires.WorstErrors().Command, before.Command);
      EXPECT_EQ(bench.Wires.WorstErrors().WriteStrobe, before.WriteStrobe);
      EXPECT_TRUE(bench.Wires.CarriesTraffic());

      // Comes last, since the handshake stays stuck from here on and the checks above need a
      // working controller.
      bench.Board.Get<sim::MemoryController>().Stuck = sim::MemoryController::Handshake::ClockReady;
      EXPECT_EQ(NormalizeCommandPis(context), MemStatusTimeout);
    });
  }
}

TEST(LateCommandTraining, ANarrowWindowStopsTheBootOnlyWhenAsked) {
  for (const bool stop : {true, false}) {
    WiredBench bench("mobile-ddr4");
    bench.Policy<MemoryConfig>().Flags2.StopOnTrainingFailure = stop;
    bench.Before(MemStepLateCommandTraining, [&](MemInitContext& context) {
      // Without any skew, the narrow window is the one reason left for the failure. If the boot is
      // allowed to go on, the bus must still carry traffic.
      bench.Wires.Truth[0].CommandSkew = {0, 0};
      bench.Wires.Truth[0].CommandHalfWidth = 7;
      EXPECT_EQ(LateCommandTraining(context), stop ? MemStatusCommandTraining : MemStatusSuccess);
      if (!stop) EXPECT_TRUE(bench.Wires.CarriesTraffic());
    });
  }
}

TEST(ClockSweep, CentresFromAnyStoredPhaseAndRecordsAFailure) {
  WiredBench bench("desktop-ddr3l");
  bench.Before(MemStepLateCommandTraining, [&](MemInitContext& context) {
    sim::ChannelTruth& truth = bench.Wires.Truth[0];
    truth.CommandSkew = {0, 0};
    truth.ControlHalfWidth = 16;
    for (sim::RankTruth& rank : truth.Ranks) rank.ControlSkew = -8;
    for (u8 rank : RanksOf(context, 0)) {
      // Brings the ranks to a stored phase of 40, well away from the right one, whatever earlier
      // steps had left there. A stored 64 gives a shift of -24.
      const i32 toPhase40 = 40 - context.Channel(0).ClockPi[rank];
      ShiftCmdClockPhase(context, 0, PhaseGroup::Clock, toPhase40, {.RankMask = MaskOf(rank), .Store = Store::Yes});
    }
    SetupReadWriteTest(context, 0b01, 10, ErrorStop::Never);
    const ClockSweep sweep{.ChannelMask = 0b01, .RankMask = 0b11, .Ranges = {{{40, 110}}}, .Step = 4, .Relative = true};
    EXPECT_EQ(CommandPiMarginSweep(context, sweep), MemStatusSuccess);
    // A control skew of -8 puts the best clock phase at 64 + 8 = 72. With a half width of 16 the
    // window runs from 56 to 88, and the margins are recorded in tenths, as 560 and 880.
    EXPECT_EQ(bench.Phase(0x180C, 0), 72u);
    EXPECT_EQ(MarginOf(context, MarginCommandTiming, 0, {0, 0}), (Margin{560, 880}));

    // Leaves a window narrower than the sweep's step of 4. The failure has to overwrite the
    // recorded margins with zeros, or the good ones from the first sweep would remain.
    truth.ControlHalfWidth = 1;
    EXPECT_EQ(CommandPiMarginSweep(context, sweep), MemStatusCommandTraining);
    EXPECT_EQ(MarginOf(context, MarginCommandTiming, 0, {0, 0}), (Margin{0, 0}));
  });
}

// LPDDR3 has no clock sweep that would notice it first.
TEST(LateCommandTraining, ANarrowCommandGroupIsReported) {
  WiredBench bench("mobile-lpddr3");
  bench.Before(MemStepLateCommandTraining, [&](MemInitContext& context) {
    bench.Wires.Truth[0].CommandHalfWidth = 5;
    EXPECT_EQ(LateCommandTraining(context), MemStatusCommandTraining);
  });
}

TEST(CommandShift, ATrialKeepsEachRanksOwnControlPhase) {
  WiredBench bench("desktop-ddr4");
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    context.Channel(0).ControlPi = {60, 70, 64, 64};
    // The return to 0 shows that a trial is added to the stored phases and does not replace them.
    // Had the 20 been stored, rank 0 would stay at 80 instead of going back to 60.
    for (u8 offset : {20, 0}) {
      ShiftChannelCommandGroups(context, 0b11, {offset, 0});
      EXPECT_EQ(bench.Phase(0x1C18, 0), 60u + offset);
      EXPECT_EQ(bench.Phase(0x1C18, 1), 70u + offset);
      EXPECT_EQ(bench.Phase(0x180C, 1), 64u + offset);
      EXPECT_EQ(bench.Phase(0x1A08, 0), 64u + offset);
    }
  });
}

TEST(EarlyClockTraining, FindsEachRanksClockAndKeepsIt) {
  WiredBench bench("desktop-ddr3l");
  sim::ChannelTruth& truth = bench.Wires.Truth[0];
  // Makes the command window so wide that the control skews alone decide which clock phases work.
  truth.CommandHalfWidth = 64;
  truth.Ranks[0].ControlSkew = 20;
  truth.Ranks[1].ControlSkew = -50;  // its window wraps around
  bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
    EXPECT_EQ(EarlyClockTraining(context), MemStatusSuccess);
    ShiftChannelCommandPis(context, 0, 0);  // rebuilds the register from the copies
    // The clock moves against the skew, from 64: 64 - 20 = 44 for rank 0 and 64 + 50 = 114 for
    // rank 1. A result written to the register alone would have been lost in the rebuild.
    EXPECT_EQ(bench.Phase(0x180C, 0), 44u);
    EXPECT_EQ(bench.Phase(0x180C, 1), 114u);
  });
}

TEST(EarlyClockTraining, ARankThatNeverAnswersEndsTheBoot) {
  WiredBench bench("desktop-ddr3l");
  bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
    // With one strobe stuck, no clock phase can pass, so the search ends with an empty window
    // instead of a guess.
    bench.Wires.Truth[1].Lanes[3].ReadStrobe = sim::Stuck::Low;
    EXPECT_EQ(EarlyClockTraining(context), MemStatusEmptyWindow);
  });
}

// Compares the learned maps with the simulated wiring. It expects CA training to have finished on
// this channel, as it looks up the data bits through the learned byte map.
void ExpectWiringLearned(WiredBench& bench, const MemInitContext& context, u8 channel, bool x32) {
  const ChannelInput& learned = context.Inputs.Channels[channel];
  const sim::Dram& dram = bench.Board.Get<sim::Dram>();
  for (u8 byte : Indexes(DataBytes)) {
    // On x32 devices the DRAM bytes 2, 3, 6 and 7 give no answer, and their bits stay at 0xFF.
    // Otherwise an entry is the DRAM's bit number in the channel: bit 3 of byte 5 is 43.
    const bool silent = x32 && HasBit(learned.DqsMap[byte], 1);
    for (u8 bit : Indexes(BitsPerByte)) {
      EXPECT_EQ(learned.DqMap[byte][bit], silent ? 0xFF : 8 * learned.DqsMap[byte] + dram.DramBit(channel, byte, bit));
    }
  }
  // The last device of the controller's own map: its lane, and where its DQ2 arrives.
  const u32 laneMap = bench.Registers[0x4234 + 0x400 * channel];
  const u32 lane = Bits(laneMap, 30, 28);
  // The last device starts at byte 4 when two x32 devices fill the 64 bits, and at byte 6 when
  // four x16 devices do.
  EXPECT_EQ(learned.DqsMap[lane], x32 ? 4 : 6);
  EXPECT_EQ(dram.DramBit(channel, lane, Bits(laneMap, 22, 20)), 2u);
}

TEST(CaTraining, LearnsTheWiring) {
  for (unsigned width : {16, 32}) {
    SCOPED_TRACE(width);
    sim::BoardFile board = test::LoadBoard("mobile-lpddr3");
    // Slots 0 and 2 are the first of each channel, so both channels are trained with the same
    // width.
    board.Hardware.Slots[0] = board.Hardware.Slots[2] =
        sim::BuildModule({.Type = sim::DramType::Lpddr3, .Speed = 1600, .DeviceWidth = width, .Soldered = true});
    WiredBench bench(board);
    bench.Board.Get<sim::Dram>().LpddrMakerCode = 0x06;
    bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
      context.Outputs.BytesPerChannel = 9;  // as an SPD that claims ECC makes it
      ASSERT_EQ(RunCaTraining(context), MemStatusSuccess);
      EXPECT_LE(bench.Wires.WorstErrors().Command, 4);
      for (u8 channel : PopulatedChannels(context)) {
        ExpectWiringLearned(bench, context, channel, width == 32);
        EXPECT_EQ(context.Inputs.Channels[channel].CaByteMap, board.Hardware.Wiring[channel].CaByteMap);
        // The maker code set above comes back as 6 from all four places only if the learned bit
        // map puts the scattered data bits back in order.
        EXPECT_EQ(LpddrModeRegisterRead(context, channel, 0, 5), (LpddrReadout{6, 6, 6, 6}));
      }
    });
  }
}

TEST(CaTraining, ReportsWhatGoesWrong) {
  constexpr u32 MchBar = 0xFED10000;
  // Finds the controller lane on which DRAM byte 0 arrives and returns its feedback register.
  // Lanes are 0x200 apart, so lane 3 gives 0xFED10000 + 0x600 + 0x60 = 0xFED10660.
  const auto feedbackOfDramByte0 = [](WiredBench& bench) {
    const auto& map = bench.Board.Description().Wiring[0].DqsMap;
    return MchBar + 0x200 * (std::ranges::find(map, 0) - map.begin()) + 0x60;
  };
  // Bends the answers to single CA bits, and leaves those to the test patterns alone.
  const auto bendSingleBit = [&](u32 from, u32 to) {
    // Captures by copy, because the returned function outlives this call and its two parameters.
    return [=](WiredBench& bench, sim::Cycle& cycle) {
      if (cycle.Address == feedbackOfDramByte0(bench) && cycle.Value == from) cycle.Value = to;
    };
  };
  // The answer 0x04 is turned into 0x24, with two bits set, into 0, or into 0x08, which another CA
  // bit already gives. A map has to be one to one, so all three end in a failure.
  const struct {
    const char* What;
    std::function<void(WiredBench&, sim::Cycle&)> Fault;
    MemInitStatus Expected;
  } cases[] = {
      {"two bits answer", bendSingleBit(0x04, 0x24), MemStatusFailure},
      {"no bit answers", bendSingleBit(0x04, 0), MemStatusFailure},
      {"one bit answers twice", bendSingleBit(0x04, 0x08), MemStatusFailure},
      {"the controller stays busy",
       [](WiredBench&, sim::Cycle& cycle) {
         // Raises bit 31 on every read of this register and leaves writes alone, so a wait for the
         // bit to clear can end only by its time limit.
         cycle.Value |= !cycle.Write && cycle.Address == MchBar + 0x4214 ? 1u << 31 : 0;
       },
       MemStatusTimeout},
  };
  for (const auto& test : cases) {
    WiredBench bench("mobile-lpddr3");
    bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
      // Attached inside the hook, so that the steps before CA training see unchanged cycles.
      bench.Board.Observers.emplace_back([&](sim::Cycle& cycle) { test.Fault(bench, cycle); });
      EXPECT_EQ(RunCaTraining(context), test.Expected) << test.What;
    });
  }
}

TEST(CaTraining, ASingleWorkingControlPhaseIsEnough) {
  WiredBench bench("mobile-lpddr3");
  for (sim::ChannelTruth& truth : bench.Wires.Truth) {
    // The window is narrow and 16 phases off, so that few of the tried control phases fall into
    // it.
    truth.ControlHalfWidth = 10;
    for (sim::RankTruth& rank : truth.Ranks) rank.ControlSkew = 16;
  }
  bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
    EXPECT_EQ(RunCaTraining(context), MemStatusSuccess);
    // The control phase follows the skew, 64 + 16 = 80, where a clock phase would move the
    // opposite way.
    EXPECT_NEAR(bench.Phase(0x1C18, 0), 80, 2);
  });
}

}  // namespace
}  // namespace vey::mem
