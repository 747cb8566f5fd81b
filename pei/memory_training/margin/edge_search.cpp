#include "pei/memory_training/margin/edge_search.h"

#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/dram/sweep_limits.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/edge_tracker.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

// A diagonal is tested along two or three lines.
constexpr i32 SelectorCount(MarginCode code) { return std::to_underlying(code) / 16 + 1; }
constexpr bool MovesAnyVrefOutsideLanes(MarginCode code) { return MovesWriteVref(code) || code == MarginCommandVref; }
constexpr u8 StartFrom(u32 estimate, u8 limit) { return std::min<u32>(estimate / TenthsPerStep, limit); }

u32 ErrorsCounted(MemInitContext& context, Lane counter) {
  return ErrorCounter::Count.Get(McRead<ErrorCounter>(context, counter));
}

// What the two kinds of search have in common, for one side of the window.
class SideSearch {
 protected:
  SideSearch(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search, Side side)
      : context_(context), table_(table), search_(search), side_(side) {}

  u32& Entry(Lane lane) const { return MarginOf(table_, search_.Code, ResultRank(context_, search_), lane)[side_]; }
  i32 Offset(const Fronts& fronts) const { return side_ == LowSide ? -fronts.Current : fronts.Current; }

  u8 TimingLimit(Lane lane, u8 limit) const {
    return GetTimingSweepLimit(context_, search_.Code, lane, search_.LimitRank, side_, limit);
  }
  u8 VrefLimit(u8 channel) const {
    return GetVrefSweepLimit(context_, search_.Code, channel, search_.LimitRank, side_, search_.SweepLimit);
  }

  // The write Vref is one for the whole channel.
  void MoveChannel(u8 channel, i32 selector, auto frontsOf) const {
    const Wait wait = WaitIfLast(channel, search_.ChannelMask);
    for (u8 byte : ByteLanes(context_)) {
      SetParamOffset(context_, search_.Code, Offset(frontsOf(Lane{channel, byte})), {channel, byte},
                     {.Rank = search_.Rank, .Selector = selector, .Wait = wait, .Latch = LatchRank::TestStart});
      if (MovesWriteVref(search_.Code)) break;
    }
  }

  void ClearErrors() const { McWrite<TestControl>(context_, TestControl::ClearErrors(true)); }
  u8 RunTest(i32 selector) const {
    return RunSelectedTest(context_, search_.ChannelMask, selector == 0 ? EarlierErrors::Clear : EarlierErrors::Keep);
  }

  MemInitContext& context_;
  MarginResultTable& table_;
  const EdgeSearch& search_;
  const Side side_;
};

class ByteSearch : SideSearch {
 public:
  ByteSearch(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search, Side side)
      : SideSearch(context, table, search, side) {}

  void Run() {
    for (u8 channel : Channels()) Start(channel);
    for (u8 searching = search_.ChannelMask & PopulatedChannelMask(context_); searching != 0;) {
      TestPoint();
      for (u8 channel : BitsOf(searching)) {
        if (Evaluate(channel)) searching &= ~BitAt(channel);
      }
    }
    for (const Lane lane : PopulatedLanes(context_, search_.ChannelMask)) Entry(lane) = edges_[lane].InterpolatedEdge();
  }

 private:
  MaskRange<BitPosition> Channels() const { return PopulatedChannels(context_, search_.ChannelMask); }
  bool SharesFronts() const { return MovesWriteVref(search_.Code); }
  Fronts& FrontsOf(Lane lane) { return fronts_[SharesFronts() ? Lane{lane.Channel, 0} : lane]; }

  u8 LimitOf(Lane lane) const {
    const MarginCode code = search_.Code;
    if (code == MarginReadTiming || code == MarginReadVref || code == MarginReceiveEnable) {
      return TimingLimit(lane, search_.SweepLimit);
    }
    return MovesAnyVrefOutsideLanes(code) ? VrefLimit(lane.Channel) : search_.SweepLimit;
  }

  void Start(u8 channel) {
    for (const Lane lane : PopulatedLanes(context_, BitAt(channel))) {
      const u8 limit = LimitOf(lane);
      u8 start = StartFrom(Entry(lane), limit);
      if (SharesFronts() && lane.Byte > 0) start = std::min(start, FrontsOf(lane).Current);
      FrontsOf(lane) = Fronts::At(start);
      edges_[lane] = EdgeTracker(limit);
      McWrite<ErrorCounterControl>(context_, lane,
                                   ErrorCounterControl::Byte(lane.Byte) | ErrorCounterControl::OneByte(true));
    }
  }

  void TestPoint() {
    ClearErrors();
    for (i32 selector : Indexes(SelectorCount(search_.Code))) {
      for (u8 channel : Channels()) MoveChannel(channel, selector, [&](Lane lane) { return FrontsOf(lane); });
      RunTest(selector);
    }
  }

  // Returns whether all edges of the channel are found.
  bool Evaluate(u8 channel) {
    bool done = true;
    bool innerDone = true;
    for (const Lane lane : PopulatedLanes(context_, BitAt(channel))) {
      EdgeTracker& edge = edges_[lane];
      if (!edge.Done()) edge.Observe(FrontsOf(lane), ErrorsCounted(context_, lane));
      if (!edge.Done() && !SharesFronts()) edge.Advance(FrontsOf(lane));
      done &= edge.Done();
      innerDone &= edge.InnerDone();
    }
    if (!done && SharesFronts()) {
      Fronts& shared = FrontsOf({channel, 0});
      innerDone ? shared.MoveOutward() : shared.MoveInward();
    }
    return done;
  }

  PerLane<Fronts> fronts_;
  PerLane<EdgeTracker> edges_;
};

class ChannelSearch : SideSearch {
 public:
  ChannelSearch(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search, Side side,
                EdgePrecision precision)
      : SideSearch(context, table, search, side), precision_(precision) {}

  void Run() {
    for (u8 channel : PopulatedChannels(context_, search_.ChannelMask)) Start(channel);
    for (u8 searching = Leaders(); searching != 0;) {
      TestPoint();
      for (u8 channel : BitsOf(searching)) {
        EdgeTracker& edge = edges_[channel];
        edge.Observe(fronts_[channel], ErrorsCounted(context_, {channel, 0}));
        if (edge.Done()) {
          searching &= ~BitAt(channel);
        } else {
          edge.Advance(fronts_[channel]);
        }
      }
    }
    for (u8 channel : PopulatedChannels(context_, search_.ChannelMask)) {
      const EdgeTracker& edge = edges_[HasBit(Leaders(), channel) ? channel : 0];
      Entry({channel, 0}) =
          precision_ == EdgePrecision::Interpolated ? edge.InterpolatedEdge() : edge.LastPass() * TenthsPerStep;
    }
  }

 private:
  // The channels that have fronts of their own. Before DDR4, one generator serves both command buses.
  u8 Leaders() const {
    const u8 channels = search_.ChannelMask & PopulatedChannelMask(context_);
    const bool oneGenerator = search_.Code == MarginCommandVref && !context_.IsDdr4();
    return oneGenerator && channels == BothChannelsMask ? BitAt(0) : channels;
  }

  void Start(u8 channel) {
    u8 limit = MovesAnyVrefOutsideLanes(search_.Code) ? VrefLimit(channel) : search_.SweepLimit;
    if (search_.Code == MarginReadTiming || search_.Code == MarginReadVref) {
      for (u8 byte : ByteLanes(context_)) limit = TimingLimit({channel, byte}, limit);
    }
    fronts_[channel] = Fronts::At(StartFrom(Entry({channel, 0}), limit));
    edges_[channel] = EdgeTracker(limit);
    McWrite<ErrorCounterControl>(context_, {channel, 0}, 0);
  }

  void Move(i32 selector) {
    if (search_.Code == MarginCommandVref) {
      for (u8 channel : BitsOf(Leaders())) MoveCommandVref(context_, BitAt(channel), Offset(fronts_[channel]));
      JedecInitSequence(context_);  // the last point may have garbled commands
      return;
    }
    for (u8 channel : BitsOf(Leaders())) MoveChannel(channel, selector, [&](Lane) { return fronts_[channel]; });
  }

  void TestPoint() {
    ClearErrors();
    u8 failing = 0;
    for (i32 selector : Indexes(SelectorCount(search_.Code))) {
      Move(selector);
      failing |= RunTest(selector);
      if (precision_ == EdgePrecision::WholeSteps && failing == search_.ChannelMask) break;
    }
  }

  const EdgePrecision precision_;
  PerChannel<Fronts> fronts_{};
  PerChannel<EdgeTracker> edges_{};
};

// The search leaves each rank at the mean of its DRAMs' levels, which one with little margin there may not bear.
void RestoreWeakDevices(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search) {
  constexpr u32 SafeMargin = 4 * TenthsPerStep;
  for (const Lane lane : PopulatedLanes(context, search.ChannelMask)) {
    const Margin margin = MarginOf(table, search.Code, ResultRank(context, search), lane);
    if (std::min(margin[LowSide], margin[HighSide]) >= SafeMargin) continue;
    SetParamOffset(
        context, search.Code, 0, lane,
        {.Rank = search.Rank, .Devices = static_cast<u16>(BitAt(lane.Byte)), .Latch = LatchRank::TestCurrent});
  }
}

}  // namespace

u8 FullSweepLimit(const MemInitContext& context, MarginCode code) {
  const bool otherTiming = code == MarginReceiveEnable || code == MarginCommandTiming;
  return MaxOffset(context, otherTiming ? MarginReadTiming : code);
}

EdgeSearch SearchOfRank(const MemInitContext& context, MarginCode code, u8 channelMask, u8 rank) {
  const u8 ranks = IsDramVref(context, code) ? BitAt(rank) : rank;
  return {.Code = code,
          .ChannelMask = channelMask,
          .Rank = ranks,
          .LimitRank = ranks,
          .SweepLimit = FullSweepLimit(context, code)};
}

u8 ResultRank(const MemInitContext& context, const EdgeSearch& search) {
  if (search.Rank == EveryRank) return 0;
  if (!IsDramVref(context, search.Code)) return search.Rank;
  const u8 ranks = search.Rank & context.Outputs.ValidRankMask;
  return ranks == 0 ? 0 : LowestBit(ranks);
}

MemInitStatus FindMarginEdges(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search) {
  for (const Side side : BothSides) ByteSearch(context, table, search, side).Run();

  const MemInitStatus status = SetParamOffset(context, search.Code, 0, AllLanes, {.Latch = LatchRank::TestCurrent});
  if (context.IsDdr4() && search.Code == MarginWriteVref) {
    RestoreWeakDevices(context, table, search);
    AdjustMarginsForDramVref(context, context.Outputs.MarginResults, search.Code, search.Rank);
  }
  for (u8 byte : ByteLanes(context)) McWrite<ErrorCounterControl>(context, {AllChannels, byte}, 0);
  return status;
}

MemInitStatus FindMarginEdges2D(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search,
                                EdgePrecision precision) {
  for (const Side side : BothSides) ChannelSearch(context, table, search, side, precision).Run();

  MemInitStatus status = MemStatusSuccess;
  if (search.Code == MarginCommandVref) {
    MoveCommandVref(context, BothChannelsMask, 0);
  } else {
    status =
        SetParamOffset(context, search.Code, 0, AllLanes, {.Devices = AllDevices, .Latch = LatchRank::TestCurrent});
  }
  McWrite<ErrorCounterControl>(context, {AllChannels, 0}, 0);
  return status;
}

}  // namespace vey::mem
