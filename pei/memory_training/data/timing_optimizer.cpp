#include "pei/memory_training/data/timing_optimizer.h"

#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/command/command_shift.h"
#include "pei/memory_training/data/timing_traffic.h"
#include "pei/memory_training/margin/edge_search.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

constexpr u16 NoMargin = 2 * TenthsPerStep;
constexpr u16 AnyMargin = 128 * TenthsPerStep;

// The smaller side counts three times as much as the larger.
constexpr u16 Score(Margin margin) {
  const auto [smaller, larger] = std::ranges::minmax(margin);
  return std::max<u16>((3 * smaller + larger) / 2, NoMargin);
}

// Makes the test harder: moves the clocks of a field's two groups of ranks apart, or for a field of one rank, its clock
// against the controller's.
class ClockSkew {
 public:
  ClockSkew(MemInitContext& context, const TimingSweep& sweep) : context_(context), sweep_(sweep) {}

  void Apply(RankChange change, u8 channelMask, i8 skew) {
    if (IsSingleRankField(sweep_.Field)) return MoveTogether(channelMask, skew);
    const u8 firstGroup = change == RankChange::WithinDimm ? 0b0101 : 0b0011;
    MoveGroup(channelMask, firstGroup, skew, delays_[0]);
    MoveGroup(channelMask, AllRanksMask & ~firstGroup, -skew, delays_[1]);
  }

  void Remove(u8 channelMask, i8 skew) const {
    if (!IsSingleRankField(sweep_.Field)) {
      ApplyClockPhase(context_, channelMask, sweep_.RankMask, 0);
    } else if (skew != 0) {
      ShiftChannelCommandGroups(context_, sweep_.RankMask, {});
    }
  }

 private:
  void MoveTogether(u8 channelMask, i8 skew) const {
    if (skew == 0) return;
    PerChannel<u8> shifts{};
    for (u8 channel : BitsOf(channelMask)) {
      shifts[channel] = std::min<i32>(skew, MaxLaneDelay - GetCmdPhaseRange(context_, channel, sweep_.RankMask));
    }
    ShiftChannelCommandGroups(context_, sweep_.RankMask, shifts);
  }

  // No further than the data delays can follow.
  void MoveGroup(u8 channelMask, u8 ranks, i32 skew, DelayRange& delays) const {
    for (u8 channel : BitsOf(channelMask)) {
      const DelayRange ofChannel = GetByteDelayRange(context_, channel, ranks);
      delays = {std::min(delays.Min, ofChannel.Min), std::max(delays.Max, ofChannel.Max)};
    }
    ApplyClockPhase(context_, channelMask, ranks, std::max(std::min(skew, MaxLaneDelay - delays.Max), -delays.Min));
  }

  MemInitContext& context_;
  const TimingSweep& sweep_;
  std::array<DelayRange, 2> delays_;
};

class TimingOptimizer {
 public:
  TimingOptimizer(MemInitContext& context, const TimingSweep& sweep)
      : context_(context),
        sweep_(sweep),
        skew_(context, sweep),
        step_(sweep.Field == TimingField::ReceiveDelay ? 1 : -1) {
    for (const RankChange change : BothRankChanges) {
      channelMask_ |= ChannelsTesting(context, sweep.Field, change, sweep.RankMask);
    }
    for (PerByte<i8>& channel : chosen_.Values) channel.fill(Guarded(SafeEnd()));
    for (PerLane<u16>& reference : references_) reference.Values.fill(AllBytesAt(AnyMargin));
  }

  MemInitStatus Run() {
    if (channelMask_ == 0 || sweep_.High <= sweep_.Low) return MemStatusFailure;
    const PerChannel<u64> bankMaps = SetUpTraffic(context_, sweep_.Field, channelMask_, sweep_.LoopExponent);
    RETURN_IF_ERROR(IsRoundTrip() ? SweepFromTightEnd() : SweepFromSafeEnd());
    for (u8 channel : BitsOf(channelMask_)) StoreChoice(channel);
    RestoreBankMaps(context_, bankMaps);
    return MemStatusSuccess;
  }

 private:
  struct Point {
    i8 Value;
    bool IsReference;
  };

  static constexpr PerByte<u16> AllBytesAt(u16 value) {
    PerByte<u16> bytes;
    bytes.fill(value);
    return bytes;
  }

  bool IsRoundTrip() const { return sweep_.Field == TimingField::RoundTrip; }
  i8 SafeEnd() const { return step_ > 0 ? sweep_.Low : sweep_.High; }
  i8 Guarded(i32 value) const { return value - step_ * sweep_.Guard; }

  // Each byte keeps the value before the first that fails.
  MemInitStatus SweepFromSafeEnd() {
    for (i32 value = SafeEnd(); value >= sweep_.Low && value <= sweep_.High && !settled_; value += step_) {
      SetField(value);
      RETURN_IF_ERROR(TestPoint({static_cast<i8>(value), value == SafeEnd()}));
    }
    return MemStatusSuccess;
  }

  // The reference is the worst of several measurements at the trained value. Each byte keeps the first that passes.
  MemInitStatus SweepFromTightEnd() {
    constexpr int ReferenceRuns = 5;
    for (int run = 0; run < ReferenceRuns; ++run) RETURN_IF_ERROR(TestPoint({sweep_.High, true}));
    for (i8 value = sweep_.Low; value < sweep_.High && !settled_; ++value) {
      SetField(value);
      RETURN_IF_ERROR(TestPoint({value, false}));
    }
    return MemStatusSuccess;
  }

  void SetField(Lane lane, i8 value, Store store) const {
    if (!IsRoundTrip()) return SetTimingField(context_, lane, sweep_.Field, value, store);
    for (u8 rank : RanksOf(context_, lane.Channel, sweep_.RankMask))
      SetRoundTripWithinReach(context_, lane.Channel, rank, value);
  }

  void SetField(i8 value) const {
    for (const Lane lane : PopulatedLanes(context_, channelMask_)) {
      if (lane.Byte == 0 || IsLaneField(sweep_.Field)) SetField(lane, value, Store::No);
    }
  }

  void StoreChoice(u8 channel) const {
    i8 slowest = sweep_.Low;
    for (const Lane lane : PopulatedLanes(context_, BitAt(channel))) {
      if (IsLaneField(sweep_.Field)) SetField(lane, chosen_[lane], Store::Yes);
      slowest = std::max(slowest, chosen_[lane]);
    }
    if (!IsLaneField(sweep_.Field)) SetField({channel, 0}, slowest, Store::Yes);
  }

  // One byte that fails settles a turnaround of its channel.
  bool AreSettled(u8 channelMask) const {
    const bool needsAllBytes = IsLaneField(sweep_.Field) || IsRoundTrip();
    for (u8 channel : BitsOf(channelMask)) {
      if (needsAllBytes ? doneBytes_[channel] != AllBytesMask(context_) : doneBytes_[channel] == 0) return false;
    }
    return true;
  }

  MemInitStatus TestPoint(Point point) {
    PerLane<u16>* reference = references_.data();
    for (const RankChange change : BothRankChanges) {
      const u8 channelMask = ChannelsTesting(context_, sweep_.Field, change, sweep_.RankMask);
      if (channelMask == 0) continue;
      SelectRankOrder(context_, sweep_.Field, change, channelMask, sweep_.RankMask);
      for (const i8 skew : sweep_.Skews) {
        skew_.Apply(change, channelMask, skew);
        for (const MarginCode code : sweep_.Margins) {
          settled_ = AreSettled(channelMask);
          if (settled_) break;
          RETURN_IF_ERROR(TestMargin(point, channelMask, code, *reference++));
        }
        skew_.Remove(channelMask, skew);
        if (settled_) return MemStatusSuccess;
      }
    }
    return MemStatusSuccess;
  }

  MemInitStatus TestMargin(Point point, u8 channelMask, MarginCode code, PerLane<u16>& reference) {
    MarginResultTable& table = context_.Outputs.MarginResults;
    EdgeSearch search = {.Code = code,
                         .ChannelMask = channelMask,
                         .Rank = sweep_.ResultRank,
                         .SweepLimit = FullSweepLimit(context_, code)};
    if (IsDramVref(context_, code)) search.Rank = search.LimitRank = sweep_.RankMask & context_.Outputs.ValidRankMask;
    RETURN_IF_ERROR(CombineRankMargins(context_, table, code, 0, AllRanksMask));
    RETURN_IF_ERROR(FindMarginEdges(context_, table, search));

    const u8 rank = ResultRank(context_, search);
    bool allHeld = true;
    for (const Lane lane : PopulatedLanes(context_, channelMask)) {
      const u16 score = Score(MarginOf(table, code, rank, lane));
      if (point.IsReference) {
        if (score == NoMargin) return MemStatusFailure;
        reference[lane] = std::min(reference[lane], score);
      } else {
        allHeld &= Judge(lane, point.Value, score >= reference[lane] * 90 / 100);
      }
    }
    if (allHeld) ScaleDiagonalMargins(context_, table, code, rank);
    return MemStatusSuccess;
  }

  // Returns false when the value counts as failing for the byte.
  bool Judge(Lane lane, i8 value, bool held) {
    u16& done = doneBytes_[lane.Channel];
    if (HasBit(done, lane.Byte)) return held || !IsRoundTrip();
    if (held) chosen_[lane] = Guarded(value);
    if (!held && !IsRoundTrip()) chosen_[lane] = Guarded(value - step_);
    if (held == IsRoundTrip()) done |= BitAt(lane.Byte);
    return held;
  }

  MemInitContext& context_;
  const TimingSweep& sweep_;
  ClockSkew skew_;
  const i8 step_;  // away from the safe end
  u8 channelMask_ = 0;
  bool settled_ = false;
  PerChannel<u16> doneBytes_{};
  PerLane<i8> chosen_;
  // One for each measurement of a point, in the order that they are made.
  std::array<PerLane<u16>, BothRankChanges.size() * TimingSweep::MaxSkews * TimingSweep::MaxMargins> references_;
};

}  // namespace

MemInitStatus OptimizeTiming(MemInitContext& context, const TimingSweep& sweep) {
  return TimingOptimizer(context, sweep).Run();
}

void SetRoundTripWithinReach(MemInitContext& context, u8 channel, u8 rank, i32 value) {
  const ChannelOutput& trained = context.Channel(channel);
  const i32 longest = trained.RoundTrip[rank] + MaxIoLatency - trained.IoLatency[rank];
  SetTimingField(context, {channel, 0}, TimingField::RoundTrip, std::min(value, longest), Store::Yes, BitAt(rank));
}

MemInitStatus ApplyClockPhase(MemInitContext& context, u8 channelMask, u8 rankMask, i8 shift) {
  for (u8 channel : BitsOf(channelMask & ChannelsWithRanks(context, rankMask))) {
    const u8 ranks = rankMask & context.Channel(channel).ValidRankMask;
    ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, shift, {.RankMask = ranks});
  }
  return JedecInitSequence(context);
}

}  // namespace vey::mem
