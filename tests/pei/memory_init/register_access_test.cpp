/*
 * Checks the lowest layer that the memory code rests on: register addressing, delays, handshakes,
 * IO resets, presence checks and bit helpers. The tests preset what registers return in a
 * LoneContext and then compare its recorded reads, writes and clock. Waiting is tested without
 * real time passing, because each look at the counter or clock moves it on by a fixed amount.
 */
#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "tests/pei/memory_init/lone_context.h"

namespace vey::mem {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Channel 1, byte 8 is lane block (1 + 2 x 8) << 8 = 0x1100, which with MchBar and 0x70 gives
// 0x11170. Writing zero to the sampling mode clears bits 5 and 6 and must leave the rest. Rank 3
// adds 3 x 4 to the address. The update alone has to read first, so there is one read against
// three writes.
TEST(RegisterAccess, PlacesLanesRanksAndBroadcasts) {
  LoneContext context;
  context.Inputs.MchBar = 0x10000;
  context.Registers[0x11170] = 0xFFFFFFFF;
  McUpdate<LaneReceiver>(context, {1, 8}, LaneReceiver::SamplingMode(0));
  McWrite<TxTiming>(context, {1, AllBytes}, 3, 1);
  McWrite<LaneControl>(context, AllLanes, 2);
  EXPECT_THAT(context.Writes, ElementsAre(Pair(0x11170, 0xFFFFFF9F), Pair(0x1312C, 1), Pair(0x13680, 2)));
  EXPECT_EQ(context.Outputs.McReadCount, 1);
  EXPECT_EQ(context.Outputs.McWriteCount, 3);
}

// One read stands for two ticks, rounded up: 119 ticks need 60 reads, and 0 ticks need none.
TEST(Waits, ShortDelaysAreDummyReads) {
  for (const auto& [ticks, reads] : {std::pair{0, 0}, {1, 1}, {2, 1}, {119, 60}}) {
    LoneContext context;
    McDelay(context, ticks);
    EXPECT_EQ(context.Reads, std::vector<u32>(reads, 0x4340));
  }
}

TEST(Waits, ALongDelayEndsOnTimeWhenTheCounterWraps) {
  // The counter moves by 100 with each reading. From the last start it jumps over both the end and the wrap.
  for (const u32 start : {0u, 0xFFFFFF00u, 0xFFFFFFFFu - 1060}) {
    LoneContext context;
    context.Registers[LoneContext::HpetCounter] = start;
    McDelay(context, 950);
    // One reading for the start and ten more until 1000 ticks have gone by, the first total to
    // reach 950. From the last start the end lies 10 below the maximum and the tenth step passes
    // it and wraps, so comparing the counter with an end value would wait far too long; the
    // elapsed difference does not.
    EXPECT_EQ(context.Reads.size(), 11);
  }
}

TEST(Waits, AStuckHandshakeGivesUpAfterTenSeconds) {
  const std::tuple<MemInitStatus (*)(MemInitContext&), u32, MemInitStatus> cases[] = {
      {DdrIoReset, 0x5030, MemStatusTimeout},
      {RunCompCycle, 0x5F08, MemStatusFailure},
      {IssuePmControlRequest, 0x5074, MemStatusFailure},
  };
  // With registers at zero each handshake finishes at once. The stuck value then keeps all three
  // waiting. The tolerance of 300 ms is three looks at the clock, which covers those that the
  // successful call used.
  for (const auto& [handshake, offset, status] : cases) {
    LoneContext context;
    EXPECT_EQ(handshake(context), MemStatusSuccess);
    context.Registers[offset] = 0x01000100;
    EXPECT_EQ(handshake(context), status);
    EXPECT_NEAR(context.NowMs, 10'000, 300);
  }
}

// Both channels are read from the lane of byte 0 but written through their broadcast addresses
// 0x3080 and 0x3180. Bit 24 is off during the reset. The low bits differ, 1 and 2, so handing one
// channel the other's value would show.
TEST(IoReset, EachChannelGetsItsOwnLaneControlBack) {
  LoneContext context;
  context.Channel(0).Status = context.Channel(1).Status = Presence::Present;
  context.Registers = {{0x080, 0x01000001}, {0x180, 0x01000002}};
  DdrIoResetWithOverrides(context, IoResetOverride::SamplingMode);
  EXPECT_THAT(context.Writes, ElementsAre(Pair(0x3080, 1), Pair(0x3180, 2), Pair(0x5030, 0x01000000),
                                          Pair(0x3080, 0x01000001), Pair(0x3180, 0x01000002)));
}

// For each lane the low six bits of one register (0x7F to 0x40) and bits 12 to 16 of the other
// (0x1F3C5 to 0x3C5) are cleared. After the reset the values return lane by lane. The control word
// is written with bits 5 and 23 added, both after the clearing and after the restoring, and ends
// as the cached 0x1400. Channel 0 is absent and must not be touched.
TEST(IoReset, TerminationOffsetsStayOffDuringTheResetAndComeBackAfterIt) {
  LoneContext context;
  context.Channel(1).Status = Presence::Present;
  context.Outputs.BytesPerChannel = 2;
  context.RegisterCache->IoControl = 0x00001400;
  // Channel 1's lanes lie at (1 + 2 x byte) << 8.
  context.Registers = {{0x144, 0x0000007F}, {0x168, 0x0001F3C5}, {0x344, 0x000000C1}, {0x368, 0xFFFFFFFF}};
  EXPECT_EQ(DdrIoResetWithOverrides(context, IoResetOverride::Termination), MemStatusSuccess);
  EXPECT_THAT(context.Writes, ElementsAre(Pair(0x144, 0x40), Pair(0x168, 0x000003C5), Pair(0x344, 0xC0),
                                          Pair(0x368, 0xFFFE0FFF), Pair(0x2008, 0x00801420), Pair(0x5030, 0x01000000),
                                          Pair(0x144, 0x7F), Pair(0x168, 0x0001F3C5), Pair(0x344, 0xC1),
                                          Pair(0x368, 0xFFFFFFFF), Pair(0x2008, 0x00801420), Pair(0x2008, 0x00001400)));
}

// The checks run from the outside in: controller, channel, DIMM. Numbers beyond the range, such as
// channel 2 or DIMM 2, get the same answer as an absent one.
TEST(DimmPresence, NamesWhatIsMissing) {
  LoneContext context;
  EXPECT_EQ(GetDimmPresence(context, 0, 0), MemStatusControllerAbsent);
  context.Outputs.ControllerStatus = Presence::Present;
  context.Channel(0).Status = Presence::Present;
  context.Dimm(0, 1).Status = Presence::Present;
  const std::tuple<u8, u8, MemInitStatus> cases[] = {
      {0, 1, MemStatusSuccess},       {0, 0, MemStatusDdrTypeNotAllowed}, {0, 2, MemStatusDdrTypeNotAllowed},
      {1, 1, MemStatusChannelAbsent}, {2, 0, MemStatusChannelAbsent},
  };
  for (const auto& [channel, dimm, status] : cases) {
    EXPECT_EQ(GetDimmPresence(context, channel, dimm), status) << int{channel} << " " << int{dimm};
  }
}

// All ones gives a width of 0, the same as no bits at all. A shift by 32 in either direction must
// give 0, though the language leaves such a shift of a 32-bit value undefined. Sign extension
// stops at the target width: 0x8 of 4 bits becomes 0x38 in 6 bits, not 0xF8.
TEST(BitMath, EdgesOfEachHelper) {
  EXPECT_THAT((std::array{HighestBitWidth(0), HighestBitWidth(1), HighestBitWidth(1u << 31), HighestBitWidth(~0u)}),
              ElementsAre(0, 1, 32, 0));
  EXPECT_THAT((std::array{ShiftSigned(6, 32), ShiftSigned(6, -32), ShiftSigned(6, -1), ShiftSigned(6, 2)}),
              ElementsAre(0, 0, 3, 24));
  EXPECT_THAT((std::array{SignExtendField(0x20, 6, 8), SignExtendField(0x1F, 6, 8), SignExtendField(0x8, 4, 6)}),
              ElementsAre(0xE0, 0x1F, 0x38));
  for (const auto& [count, scale] : {std::pair{0, 0}, {1, 1}, {4, 7}, {8, 10}, {16, 13}, {64, 20}}) {
    EXPECT_EQ(ErrorCountToLogScale(count), scale);
  }

  const u8 bytes[] = {5, 7, 7};
  // The last match wins, so 7 is found at index 2. A missing byte and an empty list both give 0,
  // which callers cannot tell from a match in first place.
  EXPECT_THAT((std::array{FindByteIndex(7, bytes), FindByteIndex(6, bytes), FindByteIndex(0, {})}),
              ElementsAre(2, 0, 0));
  std::array<u32, 4> values = {3, 0x80000000, 0, 9};
  // The values compare as unsigned, so 0x80000000 comes first.
  SortDescending(values);
  EXPECT_THAT(values, ElementsAre(0x80000000, 9, 3, 0));
}

}  // namespace
}  // namespace vey::mem
