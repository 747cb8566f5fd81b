// Training the command bus against the board's hidden skews.
#include <gtest/gtest.h>

#include "pei/memory_init/dram/commands.h"
#include "pei/memory_training/command/ca_training.h"
#include "pei/memory_training/command/command_shift.h"
#include "pei/memory_training/command/command_steps.h"
#include "pei/memory_training/command/early_clock.h"
#include "sim/board/ddr_channel.h"
#include "sim/board/host_bridge.h"
#include "tests/pei/support/bench.h"

namespace vey::mem {
namespace {

using sim::Bits;

class CommandBench : public test::Bench {
 public:
  explicit CommandBench(std::string_view board) : Bench(test::LoadBoard(board)) {}

  void Before(MemInitStepId step, std::function<void(MemInitContext&)> code) {
    EXPECT_EQ(RunBeforeStep(step, std::move(code)).Status, Ended);
  }
  u32 Phase(u32 offset, u8 index) { return Bits(Registers[offset], 7 * index + 6, 7 * index); }

  sim::DdrChannel& Wires = Board.Get<sim::DdrChannel>();
  sim::RegisterFile& Registers = Board.Get<sim::HostBridge>().MchBar;
};

TEST(LateCommandTraining, CentresASkewedBusAtEitherRate) {
  for (const auto& [rate, roundTripDrop] : {std::pair{1, 4}, {2, 2}}) {
    SCOPED_TRACE(rate);
    CommandBench bench("desktop-ddr4");
    bench.Wires.Truth[0].CommandSkew = {-9, 9};
    bench.Wires.Truth[0].CommandVref = 12;
    bench.Wires.Truth[1].CommandVref = -12;
    bench.Before(MemStepCommandRate, [&](MemInitContext& context) {
      for (u8 channel : PopulatedChannels(context)) context.Timings(channel).NMode = rate;
      const u32 roundTrip = Bits(bench.Registers[0x4020], 6, 0);
      CommandRateStep(context);
      EXPECT_EQ(Bits(bench.Registers[0x401C], 3, 2), rate - 1u);
      EXPECT_EQ(Bits(bench.Registers[0x4020], 6, 0), roundTrip - roundTripDrop);

      EXPECT_EQ(LateCommandTraining(context), MemStatusSuccess);
      EXPECT_EQ(CenterCommandVref(context), MemStatusSuccess);
      EXPECT_LE(bench.Wires.WorstErrors().Command, 2);
      EXPECT_NEAR(sim::SignedBits(bench.Registers[0x84], 6, 0), 12, 2);
      EXPECT_NEAR(sim::SignedBits(bench.Registers[0x84], 13, 7), -12, 2);

      const sim::TrainingErrors before = bench.Wires.WorstErrors();
      EXPECT_EQ(NormalizeCommandPis(context), MemStatusSuccess);
      EXPECT_EQ(bench.Wires.WorstErrors().Command, before.Command);
      EXPECT_EQ(bench.Wires.WorstErrors().WriteStrobe, before.WriteStrobe);
      EXPECT_TRUE(bench.Wires.CarriesTraffic());
    });
  }
}

TEST(LateCommandTraining, ANarrowWindowStopsTheBootOnlyWhenAsked) {
  for (const bool stop : {true, false}) {
    CommandBench bench("mobile-ddr4");
    bench.Policy<MemoryConfig>().Flags2.StopOnTrainingFailure = stop;
    bench.Before(MemStepLateCommandTraining, [&](MemInitContext& context) {
      bench.Wires.Truth[0].CommandSkew = {0, 0};
      bench.Wires.Truth[0].CommandHalfWidth = 7;
      EXPECT_EQ(LateCommandTraining(context), stop ? MemStatusCommandTraining : MemStatusSuccess);
      if (!stop) EXPECT_TRUE(bench.Wires.CarriesTraffic());
    });
  }
}

// LPDDR3 has no clock sweep that would notice it first.
TEST(LateCommandTraining, ANarrowCommandGroupIsReported) {
  CommandBench bench("mobile-lpddr3");
  bench.Before(MemStepLateCommandTraining, [&](MemInitContext& context) {
    bench.Wires.Truth[0].CommandHalfWidth = 5;
    EXPECT_EQ(LateCommandTraining(context), MemStatusCommandTraining);
  });
}

TEST(CommandShift, ATrialKeepsEachRanksOwnControlPhase) {
  CommandBench bench("desktop-ddr4");
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    context.Channel(0).ControlPi = {60, 70, 64, 64};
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
  CommandBench bench("desktop-ddr3l");
  sim::ChannelTruth& truth = bench.Wires.Truth[0];
  truth.CommandHalfWidth = 64;
  truth.Ranks[0].ControlSkew = 20;
  truth.Ranks[1].ControlSkew = -50;  // its window wraps around
  bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
    EXPECT_EQ(EarlyClockTraining(context), MemStatusSuccess);
    ShiftChannelCommandPis(context, 0, 0);  // rebuilds the register from the copies
    EXPECT_EQ(bench.Phase(0x180C, 0), 44u);
    EXPECT_EQ(bench.Phase(0x180C, 1), 114u);
  });
}

TEST(EarlyClockTraining, ARankThatNeverAnswersEndsTheBoot) {
  CommandBench bench("desktop-ddr3l");
  bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
    bench.Wires.Truth[1].Lanes[3].ReadStrobe = sim::Stuck::Low;
    EXPECT_EQ(EarlyClockTraining(context), MemStatusEmptyWindow);
  });
}

TEST(CaTraining, LearnsTheWiring) {
  CommandBench bench("mobile-lpddr3");
  sim::Dram& dram = bench.Board.Get<sim::Dram>();
  dram.LpddrMakerCode = 0x06;
  bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
    context.Outputs.BytesPerChannel = 9;  // as an SPD that claims ECC makes it
    const CaByteMap caByteMap = context.Inputs.Channels[0].CaByteMap;
    ASSERT_EQ(RunCaTraining(context), MemStatusSuccess);
    EXPECT_EQ(context.Inputs.Channels[0].CaByteMap, caByteMap);
    EXPECT_LE(bench.Wires.WorstErrors().Command, 4);

    for (u8 channel : PopulatedChannels(context)) {
      const ChannelInput& learned = context.Inputs.Channels[channel];
      for (u8 byte : Indexes(DataBytes)) {
        const bool silent = dram.Rank(channel, 0).DeviceWidth == 32 && HasBit(learned.DqsMap[byte], 1);
        for (u8 bit : Indexes(BitsPerByte)) {
          EXPECT_EQ(learned.DqMap[byte][bit],
                    silent ? 0xFF : 8 * learned.DqsMap[byte] + dram.DramBit(channel, byte, bit));
        }
      }
      EXPECT_EQ(LpddrModeRegisterRead(context, channel, 0, 5), (LpddrReadout{6, 6, 6, 6}));
    }
  });
}

TEST(CaTraining, ReportsWhatGoesWrong) {
  constexpr u32 MchBar = 0xFED10000;
  const auto feedbackOfDramByte0 = [](CommandBench& bench) {
    const auto& map = bench.Board.Description().Wiring[0].DqsMap;
    return MchBar + 0x200 * (std::ranges::find(map, 0) - map.begin()) + 0x60;
  };
  // Bends the answers to single CA bits, and leaves those to the test patterns alone.
  const auto bendSingleBit = [&](u32 from, u32 to) {
    return [=](CommandBench& bench, sim::Cycle& cycle) {
      if (cycle.Address == feedbackOfDramByte0(bench) && cycle.Value == from) cycle.Value = to;
    };
  };
  const struct {
    const char* What;
    std::function<void(CommandBench&, sim::Cycle&)> Fault;
    MemInitStatus Expected;
  } cases[] = {
      {"two bits answer", bendSingleBit(0x04, 0x24), MemStatusFailure},
      {"no bit answers", bendSingleBit(0x04, 0), MemStatusFailure},
      {"one bit answers twice", bendSingleBit(0x04, 0x08), MemStatusFailure},
      {"the controller stays busy",
       [](CommandBench&, sim::Cycle& cycle) {
         cycle.Value |= !cycle.Write && cycle.Address == MchBar + 0x4214 ? 1u << 31 : 0;
       },
       MemStatusTimeout},
  };
  for (const auto& test : cases) {
    CommandBench bench("mobile-lpddr3");
    bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
      bench.Board.Observers.emplace_back([&](sim::Cycle& cycle) { test.Fault(bench, cycle); });
      EXPECT_EQ(RunCaTraining(context), test.Expected) << test.What;
    });
  }
}

TEST(CaTraining, ASingleWorkingControlPhaseIsEnough) {
  CommandBench bench("mobile-lpddr3");
  for (sim::ChannelTruth& truth : bench.Wires.Truth) {
    truth.ControlHalfWidth = 10;
    for (sim::RankTruth& rank : truth.Ranks) rank.ControlSkew = 16;
  }
  bench.Before(MemStepEarlyCommandTraining, [&](MemInitContext& context) {
    EXPECT_EQ(RunCaTraining(context), MemStatusSuccess);
    EXPECT_NEAR(bench.Phase(0x1C18, 0), 80, 2);
  });
}

}  // namespace
}  // namespace vey::mem
