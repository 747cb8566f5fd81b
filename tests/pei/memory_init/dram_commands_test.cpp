/*
 * Checks the DRAM command, mode-register, clock, clearing and sweep code without a board. Apart
 * from the pure VrefDQ conversions, the tests build a LoneContext, or a Populated one that has
 * already read its SPD images, preset what the registers return, and compare the results or the
 * recorded writes. Writes do not change what a later read returns, so the status that a test puts
 * in Registers decides whether a command completes, fails or times out. The order inside the
 * expected write lists matters, since it shows settings being put back after the engine has run.
 */
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/memory_clear.h"
#include "pei/memory_init/dram/memory_clock.h"
#include "pei/memory_init/dram/mode_registers.h"
#include "pei/memory_init/dram/sweep_limits.h"
#include "pei/memory_init/dram/termination.h"
#include "pei/memory_init/spd/spd_processing.h"
#include "tests/pei/memory_init/lone_context.h"

namespace vey::mem {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

// Bits 16 and 17, one for each channel. The tests below combine it with bit 0 for an error, or
// leave a bit out to make the wait time out.
constexpr u32 BothChannelsDone = 0x30000;
constexpr sim::ModuleSpec MirroredDdr4{.Ranks = 2, .Mirrored = true};
constexpr sim::ModuleSpec Ddr3Module{.Type = sim::DramType::Ddr3, .Speed = 1600, .DensityGbit = 4};

// Channel 0 holds these modules, and every queued command completes.
struct Populated : LoneContext {
  // Slots 0 and 1 both belong to channel 0, so a third module would land on channel 1. The modules
  // must be fitted before the SPD step, which derives the rank mask that is then copied to
  // Outputs.
  Populated(std::initializer_list<sim::ModuleSpec> modules) {
    for (unsigned slot = 0; const sim::ModuleSpec& module : modules) Fit(slot++, module);
    EXPECT_EQ(SpdProcessingStep(*this), MemStatusSuccess);
    Outputs.ValidRankMask = Channel(0).ValidRankMask;
    Registers[0x4804] = BothChannelsDone;
  }
};

// Rank 1 is mirrored, so its entry carries swapped address lines: A3 with A4, A7 with A8, A11 with
// A13, and likewise the bank and bank-group bits. The value 0x0888 (bits 3, 7, 11) becomes 0x2110
// (bits 4, 8, 13), and register 6 (0110) becomes 9 (1001). The low digit of the upper half is the
// complement of the rank's bit: E for rank 0, D for rank 1. AllRanksMask yields just two entries
// because two ranks are fitted.
TEST(QueuedCommands, OneEntryPerRankWithTheOddOneMirrored) {
  Populated context({MirroredDdr4});
  // A value with several bits set, so that the next to last write proves that it was put back
  // whole after the run.
  context.Registers[0x48A8] = 0x10003820;
  EXPECT_EQ(SendModeRegister(context, 0, AllRanksMask, 6, 0x0888), MemStatusSuccess);
  EXPECT_THAT(context.Writes,
              ElementsAre(Pair(0x41C0, 0x10), Pair(0x41C8, 0x0F00080E'06000888), Pair(0x41C8, 0x0F00080D'09002110),
                          Pair(0x419C, 0x30010083), Pair(0x48A8, 0x10001020), Pair(0x48B8, 4), Pair(0x48A8, 0x10002020),
                          Pair(0x41D0, 1), Pair(0x48B8, 5), Pair(0x48A8, 0x10003820), Pair(0x48B8, 4)));
}

// A queued command borrows 0x48A8 while it runs, so the old value must be restored on the error
// path and on the timeout path as well as after success.
TEST(QueuedCommands, EveryFailureLeavesTheEngineAsItWas) {
  for (const auto& [status, result] :
       {std::pair{BothChannelsDone | 1, MemStatusFailure}, {0x20000, MemStatusTimeout}}) {
    // A new context for each status, because the next line replaces the whole register map,
    // including the completion bits that the constructor set.
    Populated context({MirroredDdr4});
    context.Registers = {{0x4804, status}, {0x48A8, 0x3000}};
    EXPECT_EQ(SendModeRegister(context, 0, 1, 0, 0), result);
    EXPECT_EQ(context.WritesTo(0x48A8).back(), 0x3000);
  }
  // The module sits in the first slot and gives ranks 0 and 1. A mask of ranks 2 and 3 therefore
  // selects nothing, and the call must fail before the engine is started through 0x41D0.
  Populated context({MirroredDdr4});
  EXPECT_EQ(SendModeRegister(context, 0, 0b1100, 0, 0), MemStatusFailure);
  EXPECT_THAT(context.WritesTo(0x41D0), IsEmpty());
}

// The first call starts one run with two entries, the second two runs with one entry each. In
// 0x419C, bit 16 is set for the run of two and clear for the runs of one. Channel 1 is in the mask
// but has no module, so nothing is sent for it.
TEST(QueuedCommands, ZqGoesToAllRanksAtOnceOrRankByRank) {
  Populated context({MirroredDdr4});
  IssueZqCalibration(context, BothChannelsMask, ZqKind::Short);
  context.Config().Flags2.ZqPerRank = 1;
  IssueZqCalibration(context, BothChannelsMask, ZqKind::Initial);
  EXPECT_THAT(context.WritesTo(0x419C), ElementsAre(0x30010087, 0x30000081, 0x30000081));
  // The initial calibration differs from the short one by 0x400, which is address line A10: DDR4
  // tells the long form of the ZQ command from the short one by it.
  EXPECT_THAT(context.WritesTo(0x41C8),
              ElementsAre(0x0F000E0E'00000000, 0x0F000E0D'00000000, 0x0F000E0E'00000400, 0x0F000E0D'00000400));
  // Reads of 0x4340 are how short delays are spent: one read after the short calibration and 19
  // after each of the two initial ones.
  EXPECT_EQ(std::ranges::count(context.Reads, 0x4340), 1 + 2 * 19);
}

// In all three words the rank sits in bits 16 and 17 and bit 31 starts the command. The LPDDR
// write to rank 2 has register 63 (0x3F) in its low byte and the data 0xFC above it. The guarded
// write also brackets the command with 0x441C, set before and cleared after, which the plain read
// does not do.
TEST(SingleCommands, WordsAndTimeOuts) {
  LoneContext context;
  context.Registers[0x4614] = 0x123FFFFF;
  LpddrModeRegisterWrite(context, 1, 2, 63, 0xFC, {.DuringInit = true, .Guarded = true});
  LpddrModeRegisterRead(context, 1, 1, 5);
  DdrModeRegisterCommand(context, 1, 3, 0x0C99, 0x004);
  EXPECT_THAT(context.Writes, ElementsAre(Pair(0x441C, 0x8000), Pair(0x4614, 0x923EFC3F), Pair(0x441C, 0),
                                          Pair(0x4614, 0x92310105), Pair(0x4614, 0x9FBB9966)));

  // Bit 31 now reads as set for good, so the command never looks finished and each wait has to end
  // by its time limit.
  context.Registers[0x4614] = 1u << 31;
  context.Channel(1).Status = Presence::Present;
  EXPECT_EQ(LpddrModeRegisterWrite(context, 1, 0, 1, 0), MemStatusTimeout);
  EXPECT_EQ(LpddrModeRegisterRead(context, 1, 0, 0).error(), MemStatusTimeout);
  EXPECT_EQ(DdrModeRegisterCommand(context, 1, 0, 0, 1), MemStatusTimeout);
  EXPECT_EQ(TriggerAfterChannelsIdle(context), MemStatusTimeout);
}

// The low byte 0x03 passes through the reversed map and becomes 0xC0. The byte 0x05 has bits 0 and
// 2 set; its map swaps bits 0 and 1 and holds 0xFF for bit 2, so bit 2 is dropped and 0x02
// remains. The 0xEE bytes reach no result. With devices 32 bits wide, each value fills two entries
// of the readout.
TEST(SingleCommands, AReadIsUnswizzledAndSkipsBitsNotLearned) {
  LoneContext context;
  ChannelInput& wiring = context.Inputs.Channels[0];
  context.Dimm(0, 0).DeviceWidth = 32;
  wiring.DqsMap = {1, 0, 4, 5, 3, 2, 7, 6};
  wiring.DqMap[1] = {7, 6, 5, 4, 3, 2, 1, 0};
  wiring.DqMap[2] = {33, 32, 0xFF, 35, 36, 37, 38, 39};
  context.Registers[0x4218] = 0xEE05EE03;
  EXPECT_EQ(LpddrModeRegisterRead(context, 0, 0, 5), (LpddrReadout{0xC0, 0xC0, 0x02, 0x02}));
}

// Offset 0 has code 13. Offset -14 would need -1 there, so it moves to the other range as 0xC0 |
// 22. Offset 40 is too high and is held at 49, which is 36 + 13.
TEST(VrefDq, CodesCoverBothRangesAndDecodeBack) {
  EXPECT_THAT((std::array{EncodeVrefDqOffset(0), EncodeVrefDqOffset(-14), EncodeVrefDqOffset(40)}),
              ElementsAre(13, 0xD6, 49));
  // Going there and back over all 72 offsets also proves that no two of them share a code.
  for (i32 offset = -35; offset <= 36; ++offset) EXPECT_EQ(DecodeVrefDqCode(EncodeVrefDqOffset(offset)), offset);
}

TEST(Termination, DependsOnBoardSlotAndPopulation) {
  Populated context({{.Ranks = 1}, MirroredDdr4});
  // The cast compiles only while the ODT values are exactly three bytes, so the order of the
  // numbers below is the order of the members.
  const auto ohms = [&](u8 dimm) { return std::bit_cast<std::array<u8, 3>>(*GetDimmOdtValues(context, 0, dimm)); };
  EXPECT_THAT(ohms(0), ElementsAre(240, 40, 240));
  EXPECT_THAT(ohms(1), ElementsAre(240, 48, 240));
  // LoneContext starts with board type 1. These types have no termination values to offer, and the
  // mode-register writer must report that.
  for (const u32 boardType : {0, 3, 200}) {
    context.Inputs.BoardType = boardType;
    EXPECT_EQ(SetDdr4Mr1(context, DramOutputs::On), MemStatusFailure);
  }

  // The second argument is the register value to edit, and bits outside the field must survive.
  // DDR4 Rtt_WR at 255 turns 0xFFFF into 0xF7FF, code 3 in bits 9 to 11, and parking at 0 clears
  // bits 6 to 8 of 0x1E0 but keeps bit 5. The DDR3 Rtt_Nom field is split over bits 2, 6 and 9; 50
  // ohms sets all three.
  EXPECT_THAT((std::array{EncodeDdr4RttWr(255, 0xFFFF), EncodeDdr4RttNom(34, 1), EncodeDdr4RttPark(0, 0x1E0),
                          EncodeDdr3RttNom(30, 0x40), EncodeDdr3RttNom(50, 0), EncodeDdr3RttWr(240, 0x600)}),
              ElementsAre(0xF7FF, 0x701, 0x20, 0x204, 0x244, 0));
}

// One timing is spoilt in each case after the SPD step has filled in good ones. DDR4 encodes write
// recovery and tRTP in one MR0 field, which is why a tRTP that does not go with tWR has a status
// of its own. The check must come before anything is sent, hence the empty list of writes.
TEST(ModeRegisters, TimingsWithoutACodeAreRefused) {
  const std::tuple<sim::ModuleSpec, MemInitStatus (*)(MemInitContext&), u16 TimingSet::*, u16, MemInitStatus> cases[] =
      {
          {Ddr3Module, SetDdr3Mr0, &TimingSet::Twr, 9, MemStatusTwrNotEncodable},
          {Ddr3Module, SetDdr3Mr2, &TimingSet::Cwl, 0, MemStatusBadParameter},
          {MirroredDdr4, SetDdr4Mr0, &TimingSet::Twr, 22, MemStatusTwrNotEncodable},
          {MirroredDdr4, SetDdr4Mr0, &TimingSet::Trtp, 8, MemStatusTwrTrtpMismatch},
          {MirroredDdr4, SetDdr4Mr0, &TimingSet::Cl, 23, MemStatusClNotEncodable},
          {MirroredDdr4, SetDdr4Mr2, &TimingSet::Cwl, 13, MemStatusBadParameter},
      };
  for (const auto& [module, writer, timing, value, status] : cases) {
    Populated context({module});
    context.Timings(0).*timing = value;
    EXPECT_EQ(writer(context), status);
    EXPECT_THAT(context.Writes, IsEmpty());
  }
}

// Bit 30 of 0x501C is set around the new clock request and cleared again, and bit 31 of 0x5E00
// makes the request. Then 0x4C28 has bit 31 raised and dropped while bit 3 of 0x5030 is off. The
// last write puts that bit back and adds bit 24, which starts the IO reset.
TEST(MemoryClock, ASecondPassChangesTheRunningClockAndReturnsToTraining) {
  LoneContext context;
  context.Config().TwoPassMode = TwoPassMode::Both;
  context.RegisterCache->Pass = 1;
  context.Outputs.DataRate = 2267;
  context.Outputs.OddRatio = true;
  context.Registers = {{0x5E04, 0x108}, {0x5084, 0x10000}, {0x501C, 1}, {0x4028, 0x10}, {0x5030, 0x88}};
  EXPECT_EQ(SetMemoryFrequency(context), MemStatusSuccess);
  EXPECT_THAT(context.Writes,
              ElementsAre(Pair(0x501C, 0x40000001), Pair(0x5E00, 0x80000108), Pair(0x501C, 1), Pair(0x4C28, 0x80000010),
                          Pair(0x5030, 0x80), Pair(0x5060, 0x200), Pair(0x4C28, 0x10), Pair(0x48A8, 0x1000),
                          Pair(0x48B0, 0x1000), Pair(0x5030, 0x01000088)));
}

// A 16 Gbit device has 131072 rows, so the last row is 0x1FFFF and takes 17 bits, here bits 24 to
// 40 of 0x48E8. A 16-bit row number would lose the upper half of the device. The count in 0x49A0
// is 16 banks times the rows.
TEST(MemoryClear, CoversEveryRowEvenOfTheLargestDevices) {
  Populated context({{.DensityGbit = 16, .Ecc = true}});
  ASSERT_EQ(MemoryClearStep(context), MemStatusSuccess);
  EXPECT_THAT(context.WritesTo(0x48E8), testing::Contains(0x000F'01FF'FF00'03F8));
  EXPECT_THAT(context.WritesTo(0x4808), ElementsAre(0x400007));
  EXPECT_THAT(context.WritesTo(0x49A0), ElementsAre(16 * 131072));
}

// The clear starts the engine once and stops at the failure, yet still puts 0x403C back from
// 0x6000FF to 0x600040. The memory test then meets the same bad status and reports success all the
// same.
TEST(MemoryClear, AnErrorStopsItButNeverTheMemoryTest) {
  for (const auto& [status, result] :
       {std::pair{BothChannelsDone | 1, MemStatusTestEngineError}, {0, MemStatusTimeout}}) {
    Populated context({{.Ranks = 2, .Ecc = true}});
    context.Registers = {{0x4804, status}, {0x403C, 0x600040}, {0x5004, 0x3110}};
    EXPECT_EQ(MemoryClearStep(context), result);
    EXPECT_THAT(context.WritesTo(0x4800), ElementsAre(5));
    EXPECT_THAT(context.WritesTo(0x403C), ElementsAre(0x6000FF, 0x600040));
    EXPECT_THAT(context.PostCodes, ElementsAre(0xDDDC));

    EXPECT_EQ(MemoryTestStep(context), MemStatusSuccess);
    // Bits 12 and 13 are off while the test runs and return afterwards, even though the engine
    // failed.
    EXPECT_THAT(context.WritesTo(0x5004), ElementsAre(0x0110, 0x3110));
  }
}

// A limit is the number of steps asked for, cut to what the stored value leaves before the end of
// its field. With more than one rank, the rank with the least room decides.
TEST(SweepLimits, KeepEveryRanksFieldInRange) {
  Populated context({MirroredDdr4});
  ChannelOutput& channel = context.Channel(0);
  const Lane lane{0, 3};
  channel.RxDqsP[0][3] = 60, channel.RxDqsN[0][3] = 40;
  channel.RxDqsP[1][3] = 30, channel.RxDqsN[1][3] = 5;
  channel.RxVref[3] = -30;
  channel.ReceiveEnable[1][3] = 500;
  // Read timing ends at 63, so a strobe at 60 leaves 3 steps up. Downwards the smaller strobe
  // counts: rank 0 has 40 and so gets the full 15, while rank 1 has 5 and sets the limit for every
  // rank.
  EXPECT_EQ(GetTimingSweepLimit(context, MarginReadTiming, lane, 0, HighSide, 15), 3);
  EXPECT_EQ(GetTimingSweepLimit(context, MarginReadTiming, lane, 0, LowSide, 15), 15);
  EXPECT_EQ(GetTimingSweepLimit(context, MarginReadTiming, lane, EveryRank, LowSide, 15), 5);
  EXPECT_EQ(GetTimingSweepLimit(context, MarginReadVref, lane, 0, LowSide, 15), 4);
  EXPECT_EQ(GetTimingSweepLimit(context, MarginReadVref, lane, 0, HighSide, 15), 14);
  EXPECT_EQ(GetTimingSweepLimit(context, MarginReceiveEnable, lane, EveryRank, HighSide, 20), 2);

  // Codes for offsets 10 and 30. The 0x800 lies outside the VrefDQ bits and must not count as part
  // of the offset. Rank 1 is nearer the top and so decides the limit of 7.
  context.ModeRegisters(0, 0).Mr[6] = 0x800 | (10 + 13);
  context.ModeRegisters(0, 1).Mr[6] = 0x800 | (30 + 13);
  // Two signed seven-bit fields: channel 0 holds -60 and channel 1 holds 61. With ends at -63 and
  // 63, they leave 3 steps down and 2 steps up.
  context.RegisterCache->VrefControl = 61 << 7 | (-60 & 0x7F);
  EXPECT_EQ(GetVrefSweepLimit(context, MarginWriteVref, 0, AllRanksMask, HighSide, 20), 7);
  // No fitted rank is selected, so nothing narrows the request and the 20 comes back unchanged.
  EXPECT_EQ(GetVrefSweepLimit(context, MarginWriteVref, 0, 0b1100, HighSide, 20), 20);
  EXPECT_EQ(GetVrefSweepLimit(context, MarginCommandVref, 0, AllRanksMask, LowSide, 10), 3);
  EXPECT_EQ(GetVrefSweepLimit(context, MarginCommandVref, 1, AllRanksMask, HighSide, 10), 2);
}

}  // namespace
}  // namespace vey::mem
