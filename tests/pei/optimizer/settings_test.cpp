// The setters of compensation and of the electrical settings, on a controller that has just been set up.
#include "pei/memory_training/optimizer/settings.h"

#include <gtest/gtest.h>

#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/impedance.h"
#include "pei/memory_init/controller/receive_path.h"
#include "pei/memory_training/optimizer/comp_balance.h"
#include "pei/memory_training/optimizer/io_power.h"
#include "tests/pei/support/wired_bench.h"

namespace vey::mem {
namespace {

using sim::Bits;
using sim::SignedBits;

// Channel 1, byte 2. LaneBase is where the registers of this very lane begin, so the two must
// change together. Choosing neither the first channel nor the first byte shows that the setters
// use both numbers.
constexpr Lane TheLane = {1, 2};
constexpr u32 LaneBase = 0x500;

// Builds a fresh bench for each call and runs the code just before sense amplifier training, when
// the controller is set up but no electrical setting has been trained. The bench is local, so the
// references handed to the code must not be kept after it returns.
void AfterSetUp(std::string_view board, std::function<void(MemInitContext&, sim::RegisterFile&, sim::Dram&)> code) {
  test::WiredBench bench(board);
  bench.Before(MemStepSenseAmpOffset,
               [&](MemInitContext& context) { code(context, bench.Registers, bench.Board.Get<sim::Dram>()); });
}

// The cases run in order on one controller, and some rely on the one before. A drive offset of -40
// is held at -32 in both six-bit halves, 0x820. Setting the high half to 5 then keeps the low one,
// 0x160, and a coarse low value of -2 moves by steps of four to -8, 0x178.
TEST(OptimizerSetting, ReachesItsFieldWithinItsLimits) {
  const struct {
    OptSettingCode Code;
    i32 Value;
    u32 Register;
    u8 High, Low;
    u32 Expected;
  } cases[] = {
      {OptDriveOffsets, -40, LaneBase + 0x68, 11, 0, 0x820},
      {OptDriveOffsetHigh, 5, LaneBase + 0x68, 11, 0, 0x160},
      {OptDriveCoarseLow, -2, LaneBase + 0x68, 11, 0, 0x178},
      {OptDriveOffsetLow, -3, LaneBase + 0x68, 11, 0, 0x17D},
      {OptCompOffset2, -20, LaneBase + 0x68, 26, 22, 0x10},
      {OptOdtOffsets, 20, LaneBase + 0x68, 21, 12, 0x1EF},
      {OptOdtOffsetLow, -1, LaneBase + 0x68, 21, 12, 0x1FF},
      {OptDataSlewOffset, -17, LaneBase + 0x70, 31, 31, 1},
      {OptDataSlewOffset, -16, LaneBase + 0x68, 31, 27, 0x10},
      {OptDataSlewOffset, 0, LaneBase + 0x70, 31, 31, 0},
      {OptTxEqualization, 9, LaneBase + 0x24, 25, 20, 0x39},
      {OptTxEqualization, -1, LaneBase + 0x24, 25, 20, 0x30},
      {OptRxEqualization, 7, LaneBase + 0x04, 19, 15, 0b01'10'1},
      {OptRxEqualization, 20, LaneBase + 0x04, 19, 15, 0x1F},
      {OptRxEqualization, 0, LaneBase + 0x04, 19, 15, 0},
      {OptRxControl6C, -3, LaneBase + 0x6C, 13, 10, 0},
      {OptRxControl70, 0, 0x3A28, 19, 17, 2},  // the mean over lanes that have 3
      {OptCmdDrive, -3, 0x3A14, 23, 20, 0xD},
      {OptCmdControl30, 2, 0x1B0C, 14, 13, 2},
  };
  AfterSetUp("desktop-ddr4", [&](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    for (const auto& test : cases) {
      // The mask 0b10 selects rank 1. Storing the value is what lets a following case change one
      // half of a field and find the other half as it was left.
      SetOptimizerSetting(context, TheLane, 0b10, test.Code, test.Value, Store::Yes);
      EXPECT_EQ(Bits(registers[test.Register], test.High, test.Low), test.Expected)
          << "code " << +std::to_underlying(test.Code) << ", value " << test.Value;
    }
  });
}

TEST(OptimizerSetting, TrialsLeaveNoTraceOnceAValueIsStored) {
  AfterSetUp("desktop-ddr4", [](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    SetOptimizerSetting(context, TheLane, 1, OptDriveCoarseLow, 1, Store::No);
    SetOptimizerSetting(context, TheLane, 1, OptDriveCoarseHigh, 2, Store::No);
    // A coarse 1 is four codes in the low half and a coarse 2 is eight in the high half. The
    // second trial must not wipe out the first, or the halves could not be tried as a pair.
    EXPECT_EQ(registers[LaneBase + 0x68], 8u << 6 | 4) << "the halves are tried together";

    SetOptimizerSetting(context, TheLane, 1, OptDataSlewOffset, 5, Store::No);
    // Storing rebuilds the register from the stored settings, and none of the trials was stored.
    // The drive trials and the slew trial of 5 therefore all vanish, and the register reads zero.
    SetOptimizerSetting(context, TheLane, 1, OptDataSlewOffset, SlewOverrideValue, Store::Yes);
    EXPECT_EQ(registers[LaneBase + 0x68], 0u);
  });
}

TEST(OptimizerSetting, ReapplyingAByteUndoesItsTrials) {
  AfterSetUp("desktop-ddr4", [](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    // A stored value other than zero, so that going back to what was stored can be told from
    // merely clearing the register.
    SetOptimizerSetting(context, TheLane, 0b10, OptDriveOffsets, 5, Store::Yes);
    constexpr u32 Offsets[] = {0x68, 0x6C, 0x70, 0x04, 0x24};
    std::vector<u32> stored;
    for (u32 offset : Offsets) stored.push_back(registers[LaneBase + offset]);

    // One trial for each of the five registers listed above. A slew of -17 is there for the
    // register at 0x70, where it sets a bit.
    for (SettingValue trial : {SettingValue{OptDataSlewOffset, -17},
                               {OptDriveOffsets, 9},
                               {OptRxControl6C, 3},
                               {OptRxEqualization, 5},
                               {OptTxEqualization, 12}}) {
      SetOptimizerSetting(context, TheLane, 0b10, trial.Code, trial.Value, Store::No);
    }
    // Shows that every trial reached its register. Without this, the comparison after reapplying
    // would also pass if the trials had written nothing.
    for (u8 index : Indexes<u8>(std::size(Offsets))) EXPECT_NE(registers[LaneBase + Offsets[index]], stored[index]);
    SetOptimizerSetting(context, TheLane, 0b10, OptReapplyByte, 0, Store::No);
    for (u8 index : Indexes<u8>(std::size(Offsets))) {
      EXPECT_EQ(registers[LaneBase + Offsets[index]], stored[index]) << "register " << Offsets[index];
    }
  });
}

TEST(OptimizerSetting, ACodeThatNamesNoSingleSettingWritesNothing) {
  AfterSetUp("desktop-ddr4", [](MemInitContext& context, sim::RegisterFile&, sim::Dram&) {
    // The codes cover joint settings, pairs and two numbers at 27 and 28 that are cast because no
    // name is used for them here.
    for (OptSettingCode code : {OptDramRttJoint, OptCtlDrive, OptClkDrive, OptPairRxControl, OptPairTxEqDrive,
                                static_cast<OptSettingCode>(27), static_cast<OptSettingCode>(28)}) {
      // The count is taken anew for every code, so a write is blamed on the code that caused it.
      // Asking to store makes the check stricter than a trial would.
      const u32 writes = context.Outputs.McWriteCount;
      SetOptimizerSetting(context, TheLane, 1, code, 3, Store::Yes);
      EXPECT_EQ(context.Outputs.McWriteCount, writes) << "code " << +std::to_underlying(code);
    }
  });
}

// The value is the optimizer's own number and need not equal the device's field: 9 for Rtt_WR on
// DDR4 becomes 0x800, which is 4 in bits 11 to 9. The impedance is then read back through the
// context, so the device and the controller's view of it are both covered. DDR3 has no Rtt_Park,
// so there the register stays zero and the answer is off.
TEST(OptimizerSetting, DramImpedancesReachTheDevicesAndReadBackInOhms) {
  const struct {
    const char* Board;
    OptSettingCode Code;
    i32 Value;
    u8 Register;
    // The mask picks out the field under test, as the same register holds other settings. On DDR3,
    // Rtt_Nom is spread over bits 9, 6 and 2, hence 0x244.
    u16 Mask, Bits, Ohms;
  } cases[] = {
      {"desktop-ddr4", OptDramRttWr, 9, 2, 0xE00, 0x800, 80},
      {"desktop-ddr4", OptDramRttPark, 5, 5, 0x1C0, 0x140, 48},
      {"desktop-ddr4", OptDramDrive, 1, 1, 0x006, 0x002, 48},
      {"desktop-ddr3l", OptDramRttNom, 5, 1, 0x244, 0x204, 30},
      {"desktop-ddr3l", OptDramRttPark, 5, 5, 0x1C0, 0, OhmsOff},
      {"mobile-lpddr3", OptDramRttWr, 2, 11, 0x003, 2, 120},
      {"mobile-lpddr3", OptDramDrive, 2, 3, 0x00F, 3, 48},
  };
  for (const auto& test : cases) {
    AfterSetUp(test.Board, [&](MemInitContext& context, sim::RegisterFile&, sim::Dram& dram) {
      SetOptimizerSetting(context, TheLane, 1, test.Code, test.Value, Store::Yes);
      EXPECT_EQ(dram.Rank(1, 0).Now.Mr[test.Register] & test.Mask, test.Bits) << test.Board;
      EXPECT_EQ(GetDramImpedance(context, 1, 0, test.Code), test.Ohms) << test.Board;
    });
  }
}

// The high digit is the Rtt_WR choice and the low digit the Rtt_Nom choice. On DDR4, 0x13 puts 1
// into register 2 from bit 9, which is 0x200 or 120 ohms, and 3 into register 1 from bit 8, which
// is 0x300 or 40 ohms. On DDR3, 0x21 gives 2 from bit 9, or 0x400, and 1 in the scattered Rtt_Nom
// bits, or 0x004.
TEST(OptimizerSetting, RttWrAndRttNomGoTogetherInOneValue) {
  const struct {
    const char* Board;
    i32 Value;
    u16 Mr2, Mr1Mask, Mr1, RttWrOhms, RttNomOhms;
  } cases[] = {
      {"desktop-ddr4", 0x13, 0x200, 0x700, 0x300, 120, 40},
      {"desktop-ddr3l", 0x21, 0x400, 0x244, 0x004, 120, 60},
  };
  for (const auto& test : cases) {
    AfterSetUp(test.Board, [&](MemInitContext& context, sim::RegisterFile&, sim::Dram& dram) {
      SetOptimizerSetting(context, TheLane, 1, OptDramRttNomWr, test.Value, Store::Yes);
      EXPECT_EQ(dram.Rank(1, 0).Now.Mr[2] & 0xE00, test.Mr2) << test.Board;
      EXPECT_EQ(dram.Rank(1, 0).Now.Mr[1] & test.Mr1Mask, test.Mr1) << test.Board;
      EXPECT_EQ(GetDramImpedance(context, 1, 0, OptDramRttWr), test.RttWrOhms) << test.Board;
      EXPECT_EQ(GetDramImpedance(context, 1, 0, OptDramRttNom), test.RttNomOhms) << test.Board;
    });
  }
}

TEST(Compensation, TargetsFollowFromResistorsAndPeriod) {
  AfterSetUp("desktop-ddr4", [](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    // Replaces the board's resistors so that the targets below follow from known numbers. The
    // target is computed from the context, so this must come first.
    context.Inputs.CompResistors = {121, 75, 0};
    // The formula gives -2.9, which rounds to -3, and the register holds it as a signed four-bit
    // field.
    SetCompTargetFromResistor(context, CompDataDrive, 30);  // 32 x (25 - 30) / 55
    EXPECT_EQ(SignedBits(registers[0x3A14], 14, 11), -3);
    EXPECT_EQ(GetCpuImpedance(context, TheLane, 0, OptDriveOffsets), 30);
    // An offset of -19 on a code of 26 leaves 7. Fewer codes mean a weaker driver, so the
    // impedance rises from 30 to 38 ohms.
    EXPECT_EQ(GetCpuImpedance(context, TheLane, 0, OptDriveOffsets, {.Offset = -19, .CompCode = 26}), 38);
    EXPECT_EQ(GetCpuImpedance(context, TheLane, 0, OptTxEqualization, {.Offset = 0}), OhmsOff);

    const u32 writes = context.Outputs.McWriteCount;
    // A target of 0 ohms is refused before the controller is touched, which the unchanged write
    // count confirms.
    EXPECT_EQ(SetCompTargetFromResistor(context, CompCmdDrive, 0), MemStatusFailure);
    EXPECT_EQ(context.Outputs.McWriteCount, writes);

    // The target depends on how many delay cells fit into a clock period, and the period is read
    // from the context, so it is changed there before each call. Bit 4 of the result selects how
    // the count is encoded.
    const auto slewTarget = [&](u16 periodPs, u8 cellPs) {
      context.Outputs.PeriodPs = periodPs;
      SetSlewCompTarget(context, CompDataSlew, cellPs);
      return Bits(registers[0x3A18], 4, 0);
    };
    EXPECT_EQ(slewTarget(1250, 46), 12u);
    EXPECT_EQ(slewTarget(736, 46), 16u | 14);
    EXPECT_EQ(slewTarget(625, 45), 6u);
    // An odd count is stored less one with bit 4 set, so 9 becomes 16 | 8. An even count is halved
    // and stored less one with the bit clear, so 10 becomes 4.
    EXPECT_EQ(EncodeSlewValue(context, 9), 16 | 8);
    EXPECT_EQ(EncodeSlewValue(context, 10), 4);
  });
}

TEST(Compensation, ATerminationCodeNearItsEndChangesTheMode) {
  AfterSetUp("desktop-ddr4", [](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    // The order is the point of this list. A target of 0 is tried after each extreme and must keep
    // the mode it finds: -12 sets mode 1 and 0 keeps it, 12 sets mode 0 and 0 keeps that. A mode
    // chosen from the target alone could not give both results.
    for (const auto& [target, mode] : {std::pair{-12, 1u}, {0, 1u}, {12, 0u}, {0, 0u}}) {
      SetCompTarget(context, CompDataOdt, target, Store::Yes, AdjustMode::Yes);
      EXPECT_EQ(Bits(registers[0x3A14], 10, 3), 0b1'000001'0 | mode) << target;  // the halves are one code apart
      // The lanes carry the mode too, and it has to agree with the shared register or they would
      // terminate differently from what compensation assumes.
      EXPECT_EQ(Bits(registers[LaneBase + 0x80], 26, 26), mode) << target;
      // The cached copy must follow the register, since a later change to one field starts from
      // the cache and would bring back an old mode.
      EXPECT_EQ(context.RegisterCache->CompTargetsA, registers[0x3A14]);
    }
  });
}

TEST(Compensation, BalancingMovesTheTargetsAndKeepsEachLanesStrength) {
  AfterSetUp("desktop-ddr4", [](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    // All lanes get the same offsets, so the average equals each lane's own value and can move
    // into the shared target as a whole. It also means that one lane can speak for the rest below.
    for (const Lane lane : PopulatedLanes(context)) {
      SetOptimizerSetting(context, lane, 1, OptDriveOffsets, 8, Store::Yes);
      SetOptimizerSetting(context, lane, 1, OptOdtOffsets, -6, Store::Yes);
      SetOptimizerSetting(context, lane, 1, OptDataSlewOffset, -4, Store::Yes);
    }
    // What a lane really drives with is the shared compensation code plus its own signed offset.
    // The registers are read anew at each call, so the same sums can be taken before and after
    // balancing.
    const auto strengths = [&] {
      const u32 offsets = registers[LaneBase + 0x68];
      return std::array{Bits(registers[0x3A00], 5, 0) + SignedBits(offsets, 5, 0),
                        Bits(registers[0x3A00], 14, 9) + SignedBits(offsets, 11, 6),
                        Bits(registers[0x3A04], 5, 0) + SignedBits(offsets, 16, 12),
                        Bits(registers[0x3A04], 31, 26) + SignedBits(offsets, 21, 17),
                        Bits(registers[0x3A00], 24, 20) + SignedBits(offsets, 31, 27)};
    };
    const auto before = strengths();
    CompBalanceStep(context);
    // As the drive offsets go from 8 to 0, their shared codes must rise by 8 to keep the sums. The
    // slew offset goes from -4 to -1, so its code falls by 3.
    EXPECT_EQ(strengths(), before);
    EXPECT_EQ(Bits(registers[LaneBase + 0x68], 26, 0), 0u);
    EXPECT_EQ(SignedBits(registers[LaneBase + 0x68], 31, 27), -1) << "no number of cells gives that very slew code";
  });
}

TEST(Compensation, ChannelsKeepTheirDifferenceFromASharedTarget) {
  AfterSetUp("desktop-ddr4", [](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    // With only one channel in the mask there is nothing to average, and the result is 0.
    EXPECT_EQ(AverageChannelCompOffsets(context, 0b01, {{{-4, 24}, {1, 34}}}, OptCmdDrive), 0);
    // Each pair is a channel's target and the code it wants. The targets -4 and 1 average to -1.5,
    // which becomes -2, and that target yields the code 28. The channels then keep 24 and 34
    // through offsets of 24 - 28 = -4 and 34 - 28 = 6.
    EXPECT_EQ(AverageChannelCompOffsets(context, 0b11, {{{-4, 24}, {1, 34}}}, OptCmdDrive), 28);  // target -2
    EXPECT_EQ(SignedBits(registers[0x1404], 12, 9), -4);
    EXPECT_EQ(SignedBits(registers[0x1B04], 16, 13), 6);
  });
}

TEST(ReceivePath, FollowsTheTrainedDelays) {
  const struct {
    i16 Earliest, Latest;
    u8 Strobe;
    u32 DurationAndDelay, StrobeTiming;
  } cases[] = {{128, 128, 15, 0x4F, 6}, {127, 511, 16, 0x7E, 4}, {400, 460, 63, 0x53, 0}};
  AfterSetUp("desktop-ddr4", [&](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    // The delays are converted with the clock period, so it is fixed here to keep the expected
    // fields independent of the speed the board was trained at.
    context.Outputs.PeriodPs = 625;
    ChannelOutput& trained = context.Channel(TheLane.Channel);
    for (const auto& test : cases) {
      for (u8 rank : Indexes(MaxRanks)) {
        // The latest delay goes to rank 0 and the earliest to the others, so the right spread
        // comes out only if the ranks are compared with one another.
        trained.ReceiveEnable[rank][TheLane.Byte] = rank == 0 ? test.Latest : test.Earliest;
        trained.RxDqsP[rank][TheLane.Byte] = 0;
        // The strobe delay sits in one rank and on one edge, with zeros elsewhere. The expected
        // field changes from case to case, so the largest delay over both edges and the ranks must
        // be the one that counts; the smallest would be 0 each time.
        trained.RxDqsN[rank][TheLane.Byte] = rank == 1 ? test.Strobe : 0;
      }
      UpdateByteReceiveTiming(context);
      UpdateByteStrobeTiming(context);
      // The same seven-bit value is expected in two neighbouring fields, which is why it is joined
      // with itself shifted by 7.
      EXPECT_EQ(Bits(registers[LaneBase + 0x6C], 27, 14), test.DurationAndDelay << 7 | test.DurationAndDelay);
      EXPECT_EQ(Bits(registers[LaneBase + 0x6C], 9, 7), test.StrobeTiming);
    }
  });
}

TEST(PowerReport, ShowsASavingButNoLoss) {
  AfterSetUp("mobile-ddr4", [](MemInitContext& context, sim::RegisterFile& registers, sim::Dram&) {
    // Gives all populated lanes one bias and returns the register that the report step writes. The
    // calls share a controller, so each result must replace the one before it.
    const auto savingsWithBias = [&](i32 bias) {
      for (const Lane lane : PopulatedLanes(context))
        SetOptimizerSetting(context, lane, 1, OptRxControl6C, bias, Store::Yes);
      PowerSavingReportStep(context);
      return registers[0x59B8];
    };
    EXPECT_EQ(savingsWithBias(8), 0u);
    const u32 saved = savingsWithBias(2);
    EXPECT_GT(Bits(saved, 7, 0), 0u);
    // The saving fits in the low byte, and the bits above it must stay clear.
    EXPECT_EQ(Bits(saved, 31, 8), 0u);
    // A bias of 12 costs more than the 8 that already saved nothing. The result must be 0, neither
    // a negative number wrapped into large bits nor the saving left by the previous call.
    EXPECT_EQ(savingsWithBias(12), 0u);
  });
}

}  // namespace
}  // namespace vey::mem
