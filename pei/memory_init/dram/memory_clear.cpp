/*
 * Runs the controller's test engine over whole ranks, either to test the first rank of each DIMM
 * or to fill the memory with zeros. Both steps set up an address range, start the engine through
 * RunTestEngine and wait for the selected channels, then return the channels to normal mode with
 * ReleaseChannels. Registers that a step changes for the run, such as the ECC mode or the
 * scheduler options, are saved before and written back after.
 */
#include "pei/memory_init/dram/memory_clear.h"

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/map/decode_registers.h"
#include "pei/memory_init/spd/dimm_decoder.h"

namespace vey::mem {
namespace {

// Ranks 0 and 2.
constexpr u8 FirstRanksMask = 0b0101;
constexpr u16 BurstLength = 8;
constexpr u32 WholeRankTimeoutMs = 20'000;
constexpr u16 PostCodeClearFailed = 0xDDDC;

// An error counts before a time-out.
MemInitStatus RunTestEngine(MemInitContext& context, u8 channelMask) {
  DdrIoReset(context);
  const Deadline deadline(context, WholeRankTimeoutMs);
  // Old errors are cleared in the write that starts the engine, so the status below speaks of this
  // run only.
  McWrite<TestControl>(context, TestControl::ClearErrors(true) | TestControl::Start(true));

  u32 status = 0;
  const bool done = deadline.WaitUntil([&] {
    status = McRead<TestStatus>(context);
    return (TestStatus::Done.Get(status) & channelMask) == channelMask;
  });
  // The status is the last one polled, so errors show after a time-out as well. Channels outside
  // the mask do not count.
  if (TestStatus::Errors.Get(status) & channelMask) return MemStatusTestEngineError;
  return done ? MemStatusSuccess : MemStatusTimeout;
}

void ReleaseChannels(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    McWrite<SequenceConfigLow>(context, channel, SequenceConfig::Mode(SequenceConfig::NormalMode));
  }
}

// The table holds megabytes, hence the factor of 8. With 1024 columns, 65536 rows, 8 data bits and
// 4 groups of 4 banks: 64 * 8 * 4 * 4 = 8192 megabits, so the entry must be 1024. Dividing by MiB
// early keeps the product within 32 bits, and the range check must stay ahead of the table access.
bool GeometryMatchesDensity(const DimmOutput& dimm) {
  const u32 megabits = dimm.Columns * dimm.Rows / MiB * dimm.DeviceWidth * dimm.BankGroups * dimm.Banks;
  return dimm.DensityCode < SdramDensityTable.size() &&
         megabits == u32{SdramDensityTable[dimm.DensityCode]} * BitsPerByte;
}

// Ends at the first rank that fails and passes no status on, so MemoryTestStep succeeds either
// way.
void TestFirstRanks(MemInitContext& context) {
  TestAddressRecord range{};
  bool first = true;
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask & FirstRanksMask)) {
    SetupRankTestRange(context, range, rank, first);
    if (IsError(RunTestEngine(context, SelectTestRanksOfBothChannels(context, BitAt(rank))))) return;
  }
}

// One burst for every eight columns of every row of every bank.
void SetupClearRange(MemInitContext& context, u8 channel, const DimmOutput& dimm) {
  const u8 banks = dimm.Banks * dimm.BankGroups;
  const u32 burstsPerRow = dimm.Columns / BurstLength;
  const TestAddressRecord range{
      .End = {.Bank = static_cast<u16>(banks - 1),
              .Row = dimm.Rows - 1,
              .Column = static_cast<u16>(dimm.Columns - BurstLength)},
      .Rates = {.Bank = dimm.Rows * burstsPerRow, .Row = burstsPerRow},
      .Increments = {.Bank = 1, .Row = 1, .Column = 1},
  };
  SetupTestAddressing(context, channel, range);
  McWrite<SubSequence>(context, channel,
                       SubSequence::Bursts(HighestBitWidth(burstsPerRow) - 1) | SubSequence::Type(SubSequence::Write));
  McWrite<LoopCount>(context, channel, banks * dimm.Rows);
}

// Both channels clear the same rank number at once, each with the geometry of its own DIMM. The
// first error leaves the later ranks uncleared.
MemInitStatus ClearRanks(MemInitContext& context) {
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    const u8 channels = SelectTestRanksOfBothChannels(context, BitAt(rank));
    for (u8 channel : BitsOf(channels)) SetupClearRange(context, channel, context.DimmOfRank(channel, rank));
    RETURN_IF_ERROR(RunTestEngine(context, channels));
  }
  return MemStatusSuccess;
}

}  // namespace

// A single first rank whose geometry disagrees with its density code skips the whole test. This is
// decided before any register changes, so there is nothing to undo.
MemInitStatus MemoryTestStep(MemInitContext& context) {
  for (auto [channel, rank] : PopulatedRanks(context, FirstRanksMask)) {
    if (!GeometryMatchesDensity(context.DimmOfRank(channel, rank))) return MemStatusSuccess;
  }

  // The check bits are not valid before the memory has been cleared.
  const u8 eccChannels = context.Outputs.EccEnabled ? PopulatedChannelMask(context) : 0;
  PerChannel<u32> decode{};
  for (u8 channel : BitsOf(eccChannels)) {
    decode[channel] = McRead<IntraChannelDecode>(context, channel);
    McWrite<IntraChannelDecode>(context, channel,
                                With(decode[channel], IntraChannelDecode::Ecc(IntraChannelDecode::EccOff)));
  }
  TestFirstRanks(context);
  for (u8 channel : BitsOf(eccChannels)) McWrite<IntraChannelDecode>(context, channel, decode[channel]);

  McDelay(context, 4 * TicksPerMicrosecond);
  ReleaseChannels(context);
  return MemStatusSuccess;
}

MemInitStatus MemoryClearStep(MemInitContext& context) {
  if (!context.Outputs.EccEnabled && !context.Inputs.FastOnWarm) return MemStatusSuccess;

  constexpr u8 Zeros[] = {0};
  McUpdate<ControllerState>(context, ControllerState::Bit3(true));
  // The engine writes what this buffer holds. ECC stays on here, unlike in the test, so the zeros
  // are stored with matching check bits.
  ProgramWriteDataBuffer(context, Zeros, Zeros, 0);

  PerChannel<u32> options{};
  for (u8 channel : PopulatedChannels(context)) {
    McWrite<SequenceConfig>(context, channel,
                            SequenceConfig::Enable(true) | SequenceConfig::Mode(SequenceConfig::TestMode) |
                                SequenceConfig::HighDword(SequenceConfig::UsualHighDword));
    McWrite<DataWindow>(context, channel, DataWindow::RateLinear(true));
    options[channel] = McRead<SchedulerOptions3>(context, channel);
    McWrite<SchedulerOptions3>(context, channel, With(options[channel], SchedulerOptions3::LowByte(0xFF)));
  }

  // The status is held back instead of returned at once, because the channels must leave test mode
  // and get their scheduler options back after a failure too.
  const MemInitStatus status = ClearRanks(context);

  ReleaseChannels(context);
  if (IsError(status)) context.Host().HostPostCode(&context, PostCodeClearFailed);
  for (u8 channel : PopulatedChannels(context)) McWrite<SchedulerOptions3>(context, channel, options[channel]);
  return status;
}

}  // namespace vey::mem
