/*
 * Runs a prepared test on the test engine and reports the channels that failed. RunMarginTest
 * repeats the test as often as its variation asks; before each run PrepareRun alters a few
 * registers on every selected channel, the DDR IO is reset, and RunOnce starts the engine and
 * polls it. The sequence, addresses and stop mode must already be programmed, as the runs change
 * only parts of them. Errors add up in hardware from run to run, and a timeout recorded in the
 * context's Outputs ends this test and all later ones.
 */
#include "pei/memory_init/controller/test_engine.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/controller/waits.h"

namespace vey::mem {
namespace {

using enum TestVariation;

struct BankRange {
  u8 First, Last;
};
constexpr BankRange MiddleBanks = {5, 12};

// One run for each setting that PrepareRun can select; CommandVictims has one for each remainder
// modulo the spacing. Variations that need no change between runs take the default of 1.
constexpr u8 RunCount(TestVariation variation) {
  switch (variation) {
    case SameRankReadGaps: return 2;
    case DataWindows:
    case FourPasses: return 4;
    case CommandVictims: return CommandVictimSpacing;
    case EightPasses:
    case EightPassesSlowRanks:
    case EightPassesOverBanks:
    case AllReadGaps: return 8;
    default: return 1;
  }
}

void SetBanks(MemInitContext& context, u8 channel, BankRange banks) {
  McUpdate<StartAddress>(context, channel, StartAddress::Bank(banks.First));
  McUpdate<EndAddress>(context, channel, EndAddress::Bank(banks.Last));
}

void SelectDataWindow(MemInitContext& context, u8 channel, u8 run, u8 loopExponent) {
  // Indexed by run. The first two windows are equal, so those runs can differ only in their loop
  // exponents.
  static constexpr u32 Windows[] = {DataWindow::Of(25, 0, 9), DataWindow::Of(25, 0, 9), DataWindow::Of(19, 10, 63),
                                    DataWindow::Of(10, 10, 63)};
  McWrite<DataWindow>(context, channel, Windows[run]);
  // The exponent becomes a power of two: 3 gives 8 loops.
  McWrite<LoopCount>(context, channel, BitAt(loopExponent));
}

// A combined pass makes two bursts at each address, so its addresses move on half as often.
void SelectSubSequence(MemInitContext& context, u8 channel, TestVariation variation, u8 run) {
  static constexpr BankRange Ddr4FourPassBanks[] = {{0, 3}, {4, 11}, {1, 4}, {5, 12}};
  const u8 readPass = variation == FourPasses ? 2 : 7;
  // The first run writes and readPass only reads; those in between are combined. This must match
  // the pass order in ShapeOf, where the read is at index 7 of eight passes and index 2 of four.
  const bool combined = run != 0 && run != readPass;
  const bool slowRanks = variation == EightPassesSlowRanks || variation == EightPassesOverBanks;

  // First and last are the same, so each run plays a single sub-sequence.
  McWrite<SequenceSpan>(context, channel, SequenceSpan::First(run) | SequenceSpan::Last(run));
  using R = AddressStepping;
  // RowRate is an exponent here: 7 means 128 bursts, which at 8 columns each is one row of 1024
  // columns, and a combined pass needs 256. Slow ranks use exponents too, 5 or 6 for 32 or 64
  // bursts.
  McUpdate<R>(context, channel,
              R::ColumnRate(combined) | R::ColumnLinear(true) | R::RowIncrement(1) | R::RowRate(combined + 7) |
                  R::RowLinear(false) | R::RankRate(slowRanks ? combined + 5 : combined) | R::RankLinear(!slowRanks));
  if (variation == EightPassesOverBanks) SetBanks(context, channel, combined ? MiddleBanks : BankRange{1, 4});
  if (variation == FourPasses && context.IsDdr4()) SetBanks(context, channel, Ddr4FourPassBanks[run]);
}

void WidenAllReadGaps(MemInitContext& context, u8 channel, u8 run) {
  // Runs 0 to 3 and 4 to 7 go through the same four gaps, first with a slow rank rate, then with
  // the fastest. Run 6 has 2 extra and rate 0.
  const u8 extra = run % 4;
  // Starting from the cached timing keeps the extra of one run from piling up on that of the run
  // before.
  const u32 gaps = ReadToRead::WithWiderSameRankGaps(context.ChannelCache(channel).ReadToRead, extra);
  McWrite<ReadToRead>(context, channel, With(gaps, ReadToRead::OtherRank(ReadToRead::OtherRank.Get(gaps) + extra)));
  McUpdate<AddressStepping>(context, channel,
                            AddressStepping::RankRate(run < 4 ? 31 : 0) | AddressStepping::RankLinear(true));
}

void PrepareRun(MemInitContext& context, u8 channel, const MarginTest& test, u8 run) {
  switch (test.Variation) {
    case DataWindows: return SelectDataWindow(context, channel, run, test.LoopExponents[run]);
    case CommandVictims: return ProgramLfsrPatterns(context, channel, CommandVictimSpacing, run);
    case EightPasses:
    case EightPassesSlowRanks:
    case EightPassesOverBanks:
    case FourPasses: return SelectSubSequence(context, channel, test.Variation, run);
    case SameRankReadGaps:
      return McWrite<ReadToRead>(context, channel,
                                 ReadToRead::WithWiderSameRankGaps(context.ChannelCache(channel).ReadToRead, run));
    case AllReadGaps: return WidenAllReadGaps(context, channel, run);
    default: return;
  }
}

bool StopsOnError(MemInitContext& context, u8 channel) {
  // The mode is read back from the hardware, so it is whatever the last setup of this channel
  // wrote.
  const auto stop = static_cast<ErrorStop>(ErrorControl::StopMode.Get(McRead<ErrorControl>(context, channel)));
  return stop == ErrorStop::OnFirstError || stop == ErrorStop::WhenAllLanesFail;
}

// Returns the channels that failed or never finished.
u8 RunOnce(MemInitContext& context, u8 channelMask, bool clearErrors) {
  McWrite<TestControl>(context, TestControl::Start(true) | TestControl::ClearErrors(clearErrors));
  u32 status = 0;
  // Status starts at 0, so all channels count as unfinished until the first read. With mask 0b11
  // and Done 0b01 the result is 0b10.
  const auto unfinished = [&] { return channelMask & ~TestStatus::Done.Get(status); };
  const bool done = Deadline(context).WaitUntil([&] {
    status = McRead<TestStatus>(context);
    return unfinished() == 0;
  });
  if (!done) context.Outputs.TestEngineTimedOut = true;
  return (channelMask & TestStatus::Errors.Get(status)) | unfinished();
}

}  // namespace

u8 RunMarginTest(MemInitContext& context, u8 channelMask, const MarginTest& test) {
  channelMask &= BothChannelsMask;
  if (context.Outputs.TestEngineTimedOut) return channelMask;

  // These variations keep one bank range for the whole test, so it is set once, ahead of the loop.
  if (test.Variation == MiddleBanksA || test.Variation == MiddleBanksB) {
    for (u8 channel : BitsOf(channelMask)) SetBanks(context, channel, MiddleBanks);
  }
  u8 failing = 0;
  for (u8 run : Indexes(RunCount(test.Variation))) {
    bool stopOnError = false;
    for (u8 channel : BitsOf(channelMask)) {
      // One channel that stops on errors is enough to end the test early for all of them.
      stopOnError |= StopsOnError(context, channel);
      PrepareRun(context, channel, test, run);
    }
    DdrIoResetWithOverrides(context, test.Reset);
    // Only the first run may clear errors, so the status of a later run still contains the earlier
    // failures. That is why the result is assigned and not merged.
    failing = RunOnce(context, channelMask, test.ClearErrors && run == 0);
    if ((failing != 0 && stopOnError) || context.Outputs.TestEngineTimedOut) break;
  }
  // These two variations overwrite a live timing. The cached value goes back in even when the loop
  // ended early, or normal traffic would keep the wider gaps.
  if (test.Variation == SameRankReadGaps || test.Variation == AllReadGaps) {
    for (u8 channel : BitsOf(channelMask)) {
      McWrite<ReadToRead>(context, channel, context.ChannelCache(channel).ReadToRead);
    }
  }
  return failing;
}

void PulseTestEngine(MemInitContext& context, u8 channelMask) {
  constexpr auto On = SequenceConfig::Enable(true) | SequenceConfig::Mode(SequenceConfig::TestMode);
  constexpr auto Off = SequenceConfig::Enable(false);
  // Channels outside the mask are disabled as well, because the start below is not specific to a
  // channel.
  for (u8 channel : Indexes(MaxChannels)) {
    McUpdate<SequenceConfig>(context, channel, HasBit(channelMask, channel) ? On : Off);
  }
  McWrite<TestPulseMode>(context, TestPulseMode::Pulsed(true));
  McWrite<TestControl>(context, TestControl::Start(true));
  // Each read makes sure that the write before it has arrived.
  const u32 control = McRead<TestControl>(context);
  McWrite<TestPulseMode>(context, 0);
  // Built on the value read back, so the other control bits keep their state while Start gives way
  // to Stop.
  McWrite<TestControl>(context, With(control, TestControl::Start(false) | TestControl::Stop(true)));
  McRead<TestControl>(context);
  for (u8 channel : BitsOf(channelMask & BothChannelsMask)) McUpdate<SequenceConfig>(context, channel, Off);
}

}  // namespace vey::mem
