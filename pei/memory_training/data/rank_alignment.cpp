#include <optional>

#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_training/command/command_shift.h"
#include "pei/memory_training/data/rank_delays.h"
#include "pei/memory_training/data/write_latency.h"

namespace vey::mem {
namespace {

struct RankPair {
  u8 First;
  u8 Second;
};

constexpr RankPair OnOneDimm[] = {{0, 1}, {2, 3}};
constexpr RankPair AcrossDimms[] = {{0, 2}, {0, 3}, {1, 2}, {1, 3}};

constexpr i32 Distance(i32 a, i32 b) { return a > b ? a - b : b - a; }

// Over the pairs of which the channel has both ranks.
i32 Largest(const MemInitContext& context, u8 channel, std::span<const RankPair> pairs, auto measure) {
  i32 largest = 0;
  for (const RankPair pair : pairs) {
    if (HasRank(context, channel, pair.First) && HasRank(context, channel, pair.Second)) {
      largest = std::max(largest, measure(pair));
    }
  }
  return largest;
}

DelayRange WriteDelayRange(const MemInitContext& context, u8 channel, u8 rank) {
  const ChannelOutput& trained = context.Channel(channel);
  DelayRange range;
  for (u8 byte : ByteLanes(context)) {
    range.Include(trained.TxDq[rank][byte]);
    range.Include(trained.TxDqs[rank][byte]);
  }
  return range;
}

// Returns the clocks by which the two latencies still differ.
i32 AlignPair(MemInitContext& context, u8 channel, WriteLatencies& latencies, RankPair pair) {
  const auto [early, late] =
      latencies.Of(pair.First) <= latencies.Of(pair.Second) ? pair : RankPair{pair.Second, pair.First};
  const i32 clocks = latencies.Of(late) - latencies.Of(early);
  if (clocks == 0) return 0;

  const i32 ticks = clocks * TicksPerClock;
  if (WriteDelayRange(context, channel, late).Max + ticks + WriteDelayReserve(context) <= MaxLaneDelay) {
    latencies.Set(context, channel, late, latencies.Of(early));
    ShiftRankWriteDelays(context, channel, late, ticks);
  } else if (WriteDelayRange(context, channel, early).Min >= ticks) {
    latencies.Set(context, channel, early, latencies.Of(late));
    ShiftRankWriteDelays(context, channel, early, -ticks);
  } else {
    return clocks;
  }
  return 0;
}

// The ticks by which a rank must move to have room for sweeps below and above its delays; none when it has.
std::optional<i32> ShiftForRoom(DelayRange delays) {
  constexpr i32 WantedBelow = 64;
  constexpr i32 WantedAbove = 32;
  const i32 spareBelow = delays.Min - WantedBelow;
  const i32 spareAbove = MaxLaneDelay - delays.Max - WantedAbove;
  if (spareBelow < 0 && spareAbove < 0) return (spareAbove - spareBelow) / 2;
  if (spareBelow < 0) return std::min(-spareBelow, spareAbove);
  if (spareAbove < 0) return -std::min(spareBelow, -spareAbove);
  return std::nullopt;
}

// Each rank's clock and control move with its delays. The command signals are shared, and follow the mean.
void CenterClocks(MemInitContext& context, u8 channel) {
  const ChannelOutput& trained = context.Channel(channel);
  i32 total = 0;
  for (u8 rank : RanksOf(context, channel)) {
    const PhaseOptions thisRank = {.RankMask = MaskOf(rank), .Store = Store::Yes};
    const std::optional<i32> shift = ShiftForRoom(GetByteDelayRange(context, channel, thisRank.RankMask));
    if (!shift) continue;
    if (!context.IsLpddr3()) ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, *shift, thisRank);
    ShiftCmdClockPhase(context, channel, PhaseGroup::Control, trained.ControlPi[rank] + *shift, thisRank);
    total += *shift;
  }
  if (total != 0) ShiftSharedCommandPis(context, channel, total / std::popcount(trained.ValidRankMask));
}

// A clock when the delays of some byte differ by more than half of one between two ranks, else 0.
i32 ClocksForDelaySpread(const MemInitContext& context, u8 channel, std::span<const RankPair> pairs) {
  const ChannelOutput& trained = context.Channel(channel);
  const i32 spread = Largest(context, channel, pairs, [&](RankPair pair) {
    i32 largest = 0;
    for (u8 byte : ByteLanes(context)) {
      largest = std::max({largest, Distance(trained.TxDq[pair.First][byte], trained.TxDq[pair.Second][byte]),
                          Distance(trained.TxDqs[pair.First][byte], trained.TxDqs[pair.Second][byte])});
    }
    return largest;
  });
  return spread > TicksPerClock / 2 ? 1 : 0;
}

template <typename R>
void LengthenTurnaround(MemInitContext& context, u8 channel, u32& cached, i32 otherRank, i32 otherDimm) {
  cached = With(
      cached, R::OtherRank(R::OtherRank.Get(cached) + otherRank) | R::OtherDimm(R::OtherDimm.Get(cached) + otherDimm));
  McWrite<R>(context, channel, cached);
}

void AlignChannel(MemInitContext& context, u8 channel) {
  WriteLatencies latencies(McRead<WriteLatencyAdjust>(context, channel));
  i32 otherDimm = Largest(context, channel, AcrossDimms,
                          [&](RankPair pair) { return Distance(latencies.Of(pair.First), latencies.Of(pair.Second)); });
  i32 otherRank =
      Largest(context, channel, OnOneDimm, [&](RankPair pair) { return AlignPair(context, channel, latencies, pair); });
  CenterClocks(context, channel);

  otherDimm += ClocksForDelaySpread(context, channel, AcrossDimms);
  otherRank += ClocksForDelaySpread(context, channel, OnOneDimm);
  RegisterCache::Channel& cache = context.ChannelCache(channel);
  LengthenTurnaround<WriteToRead>(context, channel, cache.WriteToRead, otherRank, otherDimm);
  LengthenTurnaround<WriteToWrite>(context, channel, cache.WriteToWrite, otherRank, otherDimm);
}

}  // namespace

void AlignRankLatencies(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) AlignChannel(context, channel);
  JedecInitSequence(context);
}

}  // namespace vey::mem
