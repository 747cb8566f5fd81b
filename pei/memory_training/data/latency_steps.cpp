/*
 * Shortens the read round trip of each rank, then in a separate step the gaps between commands and
 * the receive timing, as far as the margins allow. Each step describes its search (the field, the
 * margins to watch, the range and the skews) and leaves the sweep itself to OptimizeTiming. The
 * ranges of round trips and gaps start from the values now in the context or the register cache,
 * so they depend on what earlier training left there. Both entry points change a scheduler option
 * before they search.
 */
#include "pei/memory_training/data/latency_steps.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/receive_path.h"
#include "pei/memory_training/data/timing_optimizer.h"
#include "pei/memory_training/data/timing_traffic.h"

namespace vey::mem {
namespace {

using enum TimingField;

// Returns the options to put back afterwards.
PerChannel<u32> PrepareScheduler(MemInitContext& context) {
  // Entries of channels without memory stay 0; RestoreScheduler visits the same channels as this
  // loop, so they are never written.
  PerChannel<u32> usual{};
  for (u8 channel : PopulatedChannels(context)) {
    usual[channel] = McRead<SchedulerOptions3>(context, channel);
    McWrite<SchedulerOptions3>(context, channel, With(usual[channel], SchedulerOptions3::LowByte(0xFF)));
  }
  return usual;
}

void RestoreScheduler(MemInitContext& context, const PerChannel<u32>& usual) {
  for (u8 channel : PopulatedChannels(context)) McWrite<SchedulerOptions3>(context, channel, usual[channel]);
}

// --- Round trip

// The IO latency shrinks with the round trip, and so bounds it.
MemInitStatus OptimizeRankRoundTrip(MemInitContext& context, u8 rank) {
  static constexpr MarginCode Margins[] = {MarginReadTiming};
  static constexpr i8 Skews[] = {25};
  u8 longest = 0;
  u8 smallestIoLatency = MaxIoLatency;
  for (u8 channel : BitsOf(ChannelsWithRanks(context, BitAt(rank)))) {
    // One range has to serve both channels, so it takes the longest round trip and the smallest IO
    // latency. Round trips of 50 and 48 with IO latencies of 6 and 8 give a range of 44 to 50.
    longest = std::max(longest, context.Channel(channel).RoundTrip[rank]);
    smallestIoLatency = std::min(smallestIoLatency, context.Channel(channel).IoLatency[rank]);
  }
  return OptimizeTiming(context, {.Field = RoundTrip,
                                  .Margins = Margins,
                                  .Low = std::max<i8>(longest - smallestIoLatency, 0),
                                  .High = static_cast<i8>(longest),
                                  .LoopExponent = 10,
                                  .Skews = Skews,
                                  .ResultRank = rank,
                                  .RankMask = MaskOf(rank)});
}

// The data of a fast rank must not catch up with that of a slow one read just before.
void LimitRoundTripSpread(MemInitContext& context, u8 channel) {
  constexpr i32 BurstClocks = 4;
  const u32 gaps = context.ChannelCache(channel).ReadToRead;
  const i32 gap = static_cast<i32>(std::min(ReadToRead::OtherRank.Get(gaps), ReadToRead::OtherDimm.Get(gaps)));
  // The tighter of the two gaps decides. A gap of 6 allows a spread of 2 * (6 - 4) = 4, while one
  // of 4 or less allows none, which asks for the same round trip on all ranks.
  const i32 allowed = std::max(2 * (gap - BurstClocks), 0);
  const PerRank<u8>& roundTrips = context.Channel(channel).RoundTrip;
  u8 longest = 0;
  for (u8 rank : RanksOf(context, channel)) longest = std::max(longest, roundTrips[rank]);
  for (u8 rank : RanksOf(context, channel)) {
    // The fast rank is slowed down, never the slow one sped up. With a longest round trip of 52
    // and a spread of 4, a rank at 46 is asked to go to 48.
    if (longest - roundTrips[rank] > allowed) SetRoundTripWithinReach(context, channel, rank, longest - allowed);
  }
}

// --- Turnarounds

constexpr MarginCode ReadMargins[] = {MarginReadVref, MarginReadTiming, MarginReceiveEnable};
constexpr MarginCode WriteMargins[] = {MarginWriteVref, MarginWriteTiming};
constexpr MarginCode AllMargins[] = {MarginReadVref,    MarginReadTiming,    MarginWriteVref,
                                     MarginWriteTiming, MarginReceiveEnable, MarginWriteDqDqs};
constexpr i8 NoSkew[] = {0};
constexpr i8 BothSkews[] = {-7, 7};
constexpr u8 TurnaroundLoopExponent = 12;

// Each is swept from one clock above its present value to `Below` clocks under it.
struct Turnaround {
  TimingField Field;
  // A pointer to a member rather than to a value, so that one table entry serves the cache of
  // either channel.
  u32 RegisterCache::Channel::* Register;
  BitRange<> Bits;
  std::span<const MarginCode> Margins;
  i8 Below = 1;
  i8 Floor = -1;
};

using Cached = RegisterCache::Channel;
// Handled from top to bottom. An entry with 0 for `Below` is not tried under its present value,
// and one with 4 for `Floor` is not swept under 4, however short the gap already is.
constexpr Turnaround Turnarounds[] = {
    {WriteToReadSameGroup, &Cached::WriteToRead, WriteToRead::SameGroup, AllMargins},
    {ReadToWriteSameGroup, &Cached::ReadToWrite, ReadToWrite::SameGroup, AllMargins},
    {WriteToReadOtherGroup, &Cached::WriteToRead, WriteToRead::OtherGroup, AllMargins},
    {ReadToWriteOtherGroup, &Cached::ReadToWrite, ReadToWrite::OtherGroup, AllMargins},
    {ReadToReadDimm, &Cached::ReadToRead, ReadToRead::OtherDimm, ReadMargins, 0},
    {WriteToWriteDimm, &Cached::WriteToWrite, WriteToWrite::OtherDimm, WriteMargins},
    {WriteToReadDimm, &Cached::WriteToRead, WriteToRead::OtherDimm, AllMargins, 1, 4},
    {ReadToWriteDimm, &Cached::ReadToWrite, ReadToWrite::OtherDimm, AllMargins},
    {ReadToReadRank, &Cached::ReadToRead, ReadToRead::OtherRank, ReadMargins, 0},
    {WriteToWriteRank, &Cached::WriteToWrite, WriteToWrite::OtherRank, WriteMargins},
    {WriteToReadRank, &Cached::WriteToRead, WriteToRead::OtherRank, AllMargins, 1, 4},
    {ReadToWriteRank, &Cached::ReadToWrite, ReadToWrite::OtherRank, AllMargins},
};

// Only DDR4 has bank groups, so the gaps to another group matter there alone. Any other gap counts
// if at least one channel can test it with one of the rank changes.
bool Occurs(const MemInitContext& context, TimingField field) {
  if (field == WriteToReadOtherGroup || field == ReadToWriteOtherGroup) return context.IsDdr4();
  return std::ranges::any_of(
      BothRankChanges, [&](RankChange change) { return ChannelsTesting(context, field, change, AllRanksMask) != 0; });
}

MemInitStatus OptimizeTurnaround(MemInitContext& context, const Turnaround& turnaround) {
  i8 present = 0;
  for (u8 channel : BitsOf(ChannelsWithRanks(context, AllRanksMask))) {
    // Both channels are swept together, so the longer of their gaps sets the range. A present
    // value of 6 gives 5 to 7 by default, and 6 to 7 where `Below` is 0.
    present = std::max<i8>(present, turnaround.Bits.Get(context.ChannelCache(channel).*turnaround.Register));
  }
  return OptimizeTiming(context,
                        {.Field = turnaround.Field,
                         .Margins = turnaround.Margins,
                         .Low = std::max<i8>(present - turnaround.Below, turnaround.Floor),
                         .High = static_cast<i8>(present + 1),
                         .LoopExponent = TurnaroundLoopExponent,
                         .Skews = IsSingleRankField(turnaround.Field) ? std::span<const i8>(NoSkew) : BothSkews});
}

MemInitStatus OptimizeReceivePath(MemInitContext& context, TimingField field, i8 low, i8 high) {
  return OptimizeTiming(context, {.Field = field,
                                  .Margins = ReadMargins,
                                  .Low = low,
                                  .High = high,
                                  .LoopExponent = TurnaroundLoopExponent,
                                  .Skews = BothSkews,
                                  .Guard = 1});
}

MemInitStatus OptimizeAllGaps(MemInitContext& context) {
  for (const Turnaround& turnaround : Turnarounds) {
    if (Occurs(context, turnaround.Field)) RETURN_IF_ERROR(OptimizeTurnaround(context, turnaround));
  }
  UpdateByteReceiveTiming(context);
  // Unlike the gaps, the receive delay and duration are swept over fixed ranges, whatever their
  // present values. An error in any gap ends the function before they are reached.
  RETURN_IF_ERROR(OptimizeReceivePath(context, ReceiveDelay, 0, 3));
  return OptimizeReceivePath(context, ReceiveDuration, -2, 0);
}

}  // namespace

MemInitStatus OptimizeRoundTrip(MemInitContext& context) {
  // The flag is kept in `desktop` and cleared, so whatever reads the context during the search
  // finds it false.
  const bool desktop = std::exchange(context.Inputs.DesktopCpu, false);
  const PerChannel<u32> scheduler = PrepareScheduler(context);
  MemInitStatus status = MemStatusSuccess;
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    status = OptimizeRankRoundTrip(context, rank);
    if (status == MemStatusFailure) return MemStatusRoundTrip;
  }
  // Compares the ranks of a channel with each other, so it has to wait until the last rank has its
  // new round trip.
  for (u8 channel : PopulatedChannels(context)) LimitRoundTripSpread(context, channel);
  RestoreScheduler(context, scheduler);
  context.Inputs.DesktopCpu = desktop;
  return status;
}

MemInitStatus TurnaroundStep(MemInitContext& context) {
  const PerChannel<u32> scheduler = PrepareScheduler(context);
  // Whichever gap or receive step fails, the caller sees the same status.
  if (IsError(OptimizeAllGaps(context))) return MemStatusTurnaround;
  RestoreScheduler(context, scheduler);
  return MemStatusSuccess;
}

}  // namespace vey::mem
