/*
 * Checks how timing values are packed into registers, and how margin results are combined and
 * corrected. The tests work on a LoneContext, which logs register writes without a simulated board
 * or a boot. They fill in the cached values or trained copies first, call one function, and
 * compare the log or the changed table. Where several writes build up one register, the last one
 * is taken as the result.
 */
#include "pei/memory_init/controller/timing_fields.h"

#include <cstring>

#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/controller/register_access.h"
#include "pei/memory_init/margin_tables.h"
#include "tests/pei/memory_init/lone_context.h"

namespace vey::mem {
namespace {

using testing::ElementsAre;
using Write = LoneContext::Write;

TEST(TimingFields, EachGoesToItsPlaceAndIsCachedOnlyOnRequest) {
  using enum TimingField;
  using enum DdrTechnology;
  const struct {
    DdrTechnology Technology;
    Lane Where;
    TimingField Field;
    i8 Value;
    Write Expected;
  } cases[] = {
      {Ddr4, {1, 0}, ReadToReadDimm, 9, {0x440C, 0x09000000}},
      {Ddr4, {1, 0}, ReadToReadSameRank, 5, {0x440C, 0x0505}},
      {Ddr4, {0, 0}, WriteToReadSameGroup, 70, {0x4014, 0x46}},
      {Ddr3, {0, 0}, ReadToWriteSameGroup, 12, {0x4010, 0x0C0C}},
      {Ddr3, {0, 0}, WriteOdtDuration, 7, {0x4070, 0x100}},
      // The cached delay is 5 and the duration 2.
      {Ddr4, {0, 0}, ReceiveDelay, 3, {0x006C, 0x00C98000}},
      {Ddr4, {0, AllBytes}, ReceiveDelay, -12, {0x306C, 0x018B0000}},
      {Ddr4, AllLanes, ReceiveDuration, -3, {0x366C, 0x00014000}},
  };
  for (const auto& [technology, where, field, value, expected] : cases) {
    LoneContext context;
    context.Outputs.DdrType = technology;
    context.ChannelCache(0).LaneReceivePath[0] = 0x00094000;
    // The copy is compared byte for byte afterwards, so a change anywhere in the channel registers
    // is noticed.
    const RegisterCache before = *context.RegisterCache;
    SetTimingField(context, where, field, value, Store::No);
    EXPECT_THAT(context.Writes, ElementsAre(expected));
    EXPECT_EQ(std::memcmp(&before.ChannelRegs, &context.RegisterCache->ChannelRegs, sizeof(before.ChannelRegs)), 0);
  }
}

TEST(TimingFields, TheIoLatencyFollowsTheRoundTripWithinItsRange) {
  LoneContext context;
  context.Channel(0).RoundTrip = {24, 24, 5, 30};
  context.Channel(0).IoLatency = {2, 9, 3, 4};
  context.Channel(0).IoLatencyOffset = 21;
  // Each I/O latency moves by as much as its round trip and is held within 0 to 15. Rank 0 goes
  // from 24 to 20, so 2 - 4 becomes 0; rank 1 gets 9 - 4 = 5; rank 2 gets 3 + 15 = 18, held at 15.
  // Rank 3 is outside the mask and keeps 30 and 4.
  SetTimingField(context, {0, 0}, TimingField::RoundTrip, 20, Store::No, 0b0111);
  EXPECT_THAT(context.Writes, ElementsAre(Write{0x4024, 0x0E154F50}, Write{0x4020, 0x1E141414}));
}

TEST(TimingFields, ADeltaMovesEachTurnaroundOfItsGroupOnce) {
  for (DdrTechnology technology : {DdrTechnology::Ddr4, DdrTechnology::Ddr3}) {
    LoneContext context;
    context.Outputs.DdrType = technology;
    context.ChannelCache(1).WriteToRead = 0x04041414;
    context.ChannelCache(1).WriteToWrite = 0x07070404;
    // On DDR3 one field can cover two bytes. Moving it once for each byte would add 4 and turn
    // 0x14 into 0x18, not 0x16.
    ApplyTurnaroundDelta(context, 1, TurnaroundGroup::AfterWrite, 2);
    EXPECT_EQ(context.WritesTo(0x4414).back(), 0x06061616u);
    EXPECT_EQ(context.WritesTo(0x4418).back(), 0x09090404u);
  }
}

TEST(ChannelTimings, ASmallOutlineDimmOfRawCardFBesideAnotherStretchesTheReads) {
  struct Registers {
    u64 OdtTiming, ReadToRead, ReadToWrite;
  };
  const auto program = [](u8 moduleType, u8 firstRawCard, u8 secondRawCard) {
    LoneContext context;
    context.Outputs.DdrType = DdrTechnology::Ddr4;
    context.Outputs.DataRate = 2400;
    context.Outputs.Tck = 833'000;
    context.Outputs.PeriodPs = 416;
    context.Timings(0) = {.Tck = 833'000, .NMode = 1, .Cl = 17, .Cwl = 12, .Twr = 18};
    ChannelOutput& channel = context.Channel(0);
    channel.Status = Presence::Present;
    channel.PresentDimms = 2;
    channel.ValidRankMask = 0b0101;
    channel.Dimms[0] = {.Status = Presence::Present, .ModuleType = moduleType, .RawCard = firstRawCard};
    channel.Dimms[1] = {.Status = Presence::Present, .ModuleType = moduleType, .RawCard = secondRawCard};
    ProgramChannelTimings(context);
    return Registers{context.WritesTo(0x4070).back(), context.WritesTo(0x400C).back(), context.WritesTo(0x4010).back()};
  };
  using namespace ModuleTypes;
  const Registers usual = program(SoDimm, 5, 5);
  for (const Registers& same : {program(SoDimm, 1, 1), program(Unbuffered, 5, 1)}) {
    EXPECT_EQ(std::tie(same.OdtTiming, same.ReadToRead, same.ReadToWrite),
              std::tie(usual.OdtTiming, usual.ReadToRead, usual.ReadToWrite));
  }
  // A read termination of 7 clocks in place of 6, and one more clock after a read to another DIMM or rank.
  const Registers mixed = program(Ddr3EccSoDimm, 1, 5);
  // The field holds the clocks beyond 6. Its low bits must be zero here, so that adding 1 below
  // cannot carry into a neighbouring field.
  EXPECT_EQ(usual.OdtTiming & 7, 0u);
  EXPECT_EQ(mixed.OdtTiming, usual.OdtTiming + 1);
  EXPECT_EQ(mixed.ReadToRead, usual.ReadToRead + 0x01010000);
  EXPECT_EQ(mixed.ReadToWrite, usual.ReadToWrite + 0x01010101);
}

TEST(LaneTiming, OneFieldComesFromTheArgumentAndTheRestFromTheCopies) {
  LoneContext context;
  ChannelOutput& copies = context.Channel(1);
  // As a nine-bit field, -1 fills bits 0 to 8 with ones. The P strobe starts at bit 9, the
  // equalization at bit 15, the N strobe at bit 20 and the Vref at bit 26, so a Vref of -1 gives
  // the leading 0xFC.
  copies.ReceiveEnable[2][3] = -1;
  copies.RxEq[2][3] = 1;
  copies.RxVref[3] = 2;
  // 513 does not fit in nine bits: 1 remains and lands at bit 9 as 0x200. The Dq value 0x3FF is
  // likewise cut to 0x1FF, and the two together read 0x3FF again.
  copies.TxDqs[2][3] = 513;
  for (const ReadField field : {ReadField::BothStrobes, ReadField::DqsP, ReadField::DqsN})
    WriteReadTimingReg(context, {1, 3}, 2, field, 33);
  WriteReadTimingReg(context, {1, 3}, 2, ReadField::Vref, -1);
  WriteWriteTimingReg(context, {1, 3}, 2, WriteField::Equalization, 63);
  WriteWriteTimingReg(context, {1, 3}, 2, WriteField::Dq, 0x3FF);
  WriteWriteTimingReg(context, {1, 3}, 2, WriteField::WholeRegister, 0x12345);
  EXPECT_THAT(context.WritesTo(0x708), ElementsAre(0x0A10C3FF, 0x0800C3FF, 0x0A1081FF, 0xFC0081FF));
  EXPECT_THAT(context.WritesTo(0x728), ElementsAre(0x03F00200, 0x3FF, 0x12345));
}

TEST(MarginTables, CombiningAndCorrectingForDeviceVrefs) {
  LoneContext context;
  context.Channel(0).Status = Presence::Present;
  context.Channel(0).ValidRankMask = 0b0110;
  context.Outputs.BytesPerChannel = 2;
  MarginResultTable& table = context.Outputs.MarginResults;
  auto& writeVref = table[2];
  writeVref[0][0][0] = {500, 15};
  writeVref[1][0][0] = {100, 200};
  writeVref[1][0][1] = {300, 20};

  EXPECT_EQ(CombineRankMarginsScaled(context, table, MarginReceiveEnable, 0b0010, 0), MemStatusBadParameter);
  EXPECT_EQ(CombineRankMarginsScaled(context, table, MarginWriteDiagonal, 0b0010, 0), MemStatusSuccess);
  // This matches the smallest margin of each side, 100 and 15, taken at seven tenths, with 10.5
  // losing its fraction.
  EXPECT_THAT(writeVref[0][0][0], ElementsAre(70, 10));

  context.ModeRegisters(0, 1).Mr[6] = 0x0810;
  context.ModeRegisters(0, 1).DeviceMr6 = {0x10, 0x13};
  // The second device's Vref is three steps above the rank's 0x10, at 10 margin units a step. Its
  // 300 grows to 330, and 20 - 30 stops at 0. The first device has no difference and keeps its
  // margins.
  AdjustMarginsForDramVref(context, table, MarginWriteVref, 0b0010);
  EXPECT_THAT(writeVref[1][0][0], ElementsAre(100, 200));
  EXPECT_THAT(writeVref[1][0][1], ElementsAre(330, 0));
}

}  // namespace
}  // namespace vey::mem
