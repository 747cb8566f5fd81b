#include <gmock/gmock.h>

#include "pei/memory_init/dram/termination.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/initial_vref.h"
#include "pei/memory_init/setters/param_offset.h"
#include "tests/pei/training/training_bench.h"

namespace vey::mem {
namespace {

using sim::Bits;
using test::TrainingBench;
using testing::ElementsAre;

// The arguments of the exported SetParamOffset.
struct Call {
  u8 Code;
  i32 Offset;
  i32 Selector = 0;
  bool AllChannels = false;
  u8 Channel = 1;
  u8 Rank = 1;
  u16 Byte = 3;
  bool Store = false;

  MemInitStatus operator()(MemInitContext& context) const {
    return ExportedSetParamOffset(context, Code, Offset, Selector, AllChannels, Channel, Rank, Byte, 0, Store, 0, 0);
  }
};

TEST(SetParamOffset, WritesTheCodesFieldAndLatchesItsSide) {
  constexpr u32 Receive = 0b0101, Transmit = 0b0110;  // with rank 1
  const struct {
    mem::Call Call;
    u32 Offsets;
    u32 Latch;
  } cases[] = {
      {{0, -3}, 0x3D, Receive},
      {{1, 40}, 31 << 6, Receive},
      {{1, -40}, 0x20 << 6, Receive},
      {{2, 5}, 5 << 12, Transmit},
      {{3, 5}, 5 << 18, Transmit},
      {{4, -70}, 0x40 << 24, Receive},
      {{6, -1}, 0xFFF << 12, Transmit},
      {{16, 30, 1}, 30 << 24 | 10 << 6, Receive},
      {{16, 30, 0}, 30 << 24 | (64 - 10) << 6, Receive},
      {{32, 40, 0}, 50 << 24, Receive},
      {{32, 40, 1}, 40 << 24 | (64 - 13) << 6, Receive},
      {{33, 9, 2}, 3 << 12, Transmit},
  };
  TrainingBench bench("desktop-ddr4");
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    for (const auto& [call, offsets, latch] : cases) {
      SCOPED_TRACE(testing::Message() << +call.Code << " by " << call.Offset);
      EXPECT_EQ(call(context), MemStatusSuccess);
      EXPECT_EQ(bench.Registers[0x77C], offsets);
      EXPECT_EQ(Bits(bench.Registers[0x780], 23, 20), latch);
    }

    // A stored offset outlasts the next one. A channel without the rank latches its first.
    Call{.Code = 4, .Offset = 7, .AllChannels = true, .Channel = 0, .Rank = 2, .Byte = 511, .Store = true}(context);
    EXPECT_EQ(Bits(bench.Registers[0x280], 23, 22), 2u);
    EXPECT_EQ(Bits(bench.Registers[0x380], 23, 22), 0u);
    Call{1, 2}(context);
    EXPECT_EQ(bench.Registers[0x77C], 7u << 24 | 2 << 6);
  });
}

TEST(SetParamOffset, KeepsWithinItsCopies) {
  TrainingBench bench("desktop-ddr4");
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    const u32 writes = context.Outputs.McWriteCount;
    for (const Call& call : {Call{7}, Call{12}, Call{13}, Call{34}, Call{.Code = 1, .Byte = 0x10, .Store = true},
                             Call{.Code = 9, .Rank = 0xFF, .Store = true}, Call{.Code = 8, .Rank = 4}}) {
      EXPECT_EQ(call(context), MemStatusBadParameter) << +call.Code;
    }
    EXPECT_EQ(context.Outputs.McWriteCount, writes);

    Call{.Code = 1, .Offset = 1, .Channel = 2, .Store = true}(context);
    EXPECT_EQ(context.Channel(0).MarginOffsets[0], 1u << 6);
    EXPECT_EQ(context.Channel(1).MarginOffsets[7], 1u << 6);
    Call{.Code = 10, .Offset = 0x76543210, .AllChannels = true, .Rank = 0xFF, .Store = true}(context);
    EXPECT_EQ(bench.Registers[0x35C], 0x76543210u);
    EXPECT_EQ(context.Channel(1).RxBitOffset[3][7][5].Value, 5);
  });
}

TEST(WriteVref, MovesDdr4RanksAndSingleDevices) {
  TrainingBench bench("desktop-ddr4");
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    const auto levels = [&] { return std::span(bench.Rank(1, 1).Now.VrefDq).first(8); };
    const u16 mr5 = bench.Rank(1, 1).Now.Mr[5];
    WriteRankVrefDq(context, 1, 1, 0, Store::Yes);
    Call{.Code = 5, .Offset = -40, .Rank = 0b10, .Byte = 0}(context);
    EXPECT_THAT(levels(), testing::Each(0x41));  // the bottom of range 2

    Call{.Code = 5, .Offset = 0, .Rank = 0b10, .Byte = 0}(context);
    Call{.Code = 5, .Offset = 8, .Rank = 0b10, .Byte = 0x90, .Store = true}(context);
    EXPECT_THAT(levels(), ElementsAre(13, 13, 13, 13, 21, 13, 13, 21));
    EXPECT_EQ(context.ModeRegisters(1, 1).Mr[6] & 0xFF, 15);
    EXPECT_EQ(bench.Rank(1, 1).Now.Mr[5], mr5);
  });
}

TEST(WriteVref, MovesEachGeneratorFromItsStoredLevel) {
  TrainingBench bench("desktop-ddr3l");
  bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
    const auto move = [&](u8 target, i32 offset) {
      ExportedSetWriteVrefOffset(context, target, 1, offset, 0, 0, 0, 0);
    };
    move(0, -40), move(0, -40), move(1, 5), move(3, 5), move(2, 9), move(5, 20);
    const u32 levels = bench.Registers[0x84];
    EXPECT_EQ(sim::SignedBits(levels, 20, 14), -63);
    EXPECT_EQ(sim::SignedBits(levels, 13, 7), 10);
    EXPECT_EQ(sim::SignedBits(levels, 6, 0), 9);
  });
}

TEST(ShiftCmdClockPhase, WrapsTheClockAndTakesItsLanesAlong) {
  for (const auto& [board, movedLanes] : {std::pair{"desktop-ddr4", 0xFF}, {"mobile-lpddr3", 0xF0}}) {
    TrainingBench bench(board);
    bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
      ChannelOutput& trained = context.Channel(1);
      trained.ClockPi = {20, 125, 0, 0};
      trained.TxDq[1].fill(505);
      trained.ReceiveEnable[1].fill(100);
      ExportedShiftCmdClockPhase(context, 1, 0, 0b10, 0b10, 10, 1);
      EXPECT_EQ(bench.Registers[0x190C], 20u | 7 << 7);
      for (u8 byte : ByteLanes(context)) {
        EXPECT_EQ(trained.ReceiveEnable[1][byte], HasBit(movedLanes, byte) ? 110 : 100) << board;
      }
      EXPECT_EQ(Bits(bench.Wires.View(1).Lane(7, 0x24), 8, 0), 511u);
    });
  }
}

// Worked out by hand from the board's terminations: 240/48/120 and 240/40/120 ohms on channel 0, 80/-/240 on channel 1.
TEST(InitialVref, FollowsTheTerminationsAtAnySupplyVoltage) {
  for (const MemoryProfile profile : {MemoryProfile::Standard, MemoryProfile::Xmp1}) {
    TrainingBench bench("desktop-ddr4");
    bench.Policy<MemoryConfig>().Profile = profile;
    bench.Before(MemStepSenseAmpOffset, [&](MemInitContext& context) {
      for (const TerminationSource source : {TerminationSource::ModeRegisters, TerminationSource::OdtTable}) {
        const auto ohms = [&](u8 channel, u8 rank) {
          return GetEffectiveTermination(context, channel, rank, TerminationOf::AllRanks, source);
        };
        EXPECT_THAT((std::array{ohms(0, 0), ohms(0, 2), ohms(1, 1)}), ElementsAre(34, 37, 69));
      }
      EXPECT_EQ(bench.Wires.View(0).ReadVref(2, 5), 2 * 17);
      EXPECT_EQ(bench.Wires.View(1).ReadVref(1, 5), 0);
      EXPECT_EQ(bench.Rank(1, 1).Now.VrefDq[5], 13 + 2);

      RankModeRegisters& open = context.ModeRegisters(1, 0);
      open.Mr[2] = EncodeDdr4RttWr(RttWrHighImpedance, open.Mr[2]);
      open.Mr[5] = EncodeDdr4RttPark(0, open.Mr[5]);
      EXPECT_EQ(GetEffectiveTermination(context, 1, 0), 32771);
    });
  }
}

}  // namespace
}  // namespace vey::mem
