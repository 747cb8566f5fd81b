#include "pei/memory_training/data/read_vref_centering.h"

#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_training/data/timing_points.h"
#include "pei/memory_training/margin/bit_search.h"
#include "pei/memory_training/margin/edge_search.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {
namespace {

constexpr i32 MaxReadVrefCode = 31;

// The ranks under test share the row of rank 0, as they share the Vref.
class RankCentering {
 public:
  RankCentering(MemInitContext& context, u8 activeMask, u8 rank, u8 pointCount)
      : context_(context),
        activeMask_(activeMask),
        rank_(rank),
        pointCount_(pointCount),
        points_(context, activeMask, MarginReadTiming) {}

  void CenterBytes(u8 searchedMask) {
    for (u8 point : Indexes(pointCount_)) {
      points_.MoveTo(CenterThenSides[point], rank_, LatchRank::Given);
      FindMarginEdges(context_, context_.Outputs.MarginResults,
                      {.Code = MarginReadVref,
                       .ChannelMask = searchedMask,
                       .Rank = 0,
                       .SweepLimit = FullSweepLimit(context_, MarginReadVref)});
      for (const Lane lane : PopulatedLanes(context_, activeMask_)) margins_[point][lane] = VrefMargin(lane);
    }
    for (u8 channel : BitsOf(activeMask_)) {
      for (u8 byte : ByteLanes(context_)) CenterByte({channel, byte});
      ClearStoredOffsets(context_, channel);
      LatchByteSettings(context_, {channel, AllBytes}, rank_, LatchSide::Receive);
    }
  }

  void CenterBits() {
    SetErrorStop(context_, activeMask_, ErrorStop::WhenAllLanesFail);
    PerLane<i32> weights;
    for (const Lane lane : PopulatedLanes(context_)) weights[lane] = 1;
    BitCentering bits(context_, activeMask_, rank_, MarginRxBitOffset);
    for (u8 point : Indexes(pointCount_)) {
      points_.MoveTo(CenterThenSides[point], rank_, LatchRank::Given);
      bits.Measure(margins_[point], weights);
    }
    for (u8 channel : BitsOf(activeMask_)) {
      bits.Apply(channel);
      ClearStoredOffsets(context_, channel);
    }
  }

 private:
  Margin& VrefMargin(Lane lane) const { return MarginOf(context_, MarginReadVref, 0, lane); }

  void CenterByte(Lane lane) {
    i32 imbalance = 0;
    for (u8 point : Indexes(pointCount_)) imbalance += Imbalance(margins_[point][lane]);
    const i32 shift = StepsToCenter(imbalance, pointCount_);

    i8& code = context_.Channel(lane.Channel).RxVref[lane.Byte];
    code = std::clamp(code + shift / OffsetStepsPerReadVrefCode, -MaxReadVrefCode, MaxReadVrefCode);
    for (u8 rank : RanksOf(context_, lane.Channel)) UpdateReadTiming(context_, lane, rank);
    for (u8 point : Indexes(pointCount_)) margins_[point][lane] = MovedBy(margins_[point][lane], shift);
    VrefMargin(lane) = margins_[0][lane];
  }

  MemInitContext& context_;
  const u8 activeMask_;
  const u8 rank_;
  const u8 pointCount_;
  const TimingPoints points_;
  std::array<PerLane<Margin>, CenterThenSides.size()> margins_;
};

}  // namespace

MemInitStatus PerBitDeskewCentering(MemInitContext& context, u8 channelMask, const ReadVrefCentering& options) {
  SetupBasicTest(context, channelMask, options.LoopExponent, ErrorStop::WhenAllBytesFail);
  for (u8 rank : Indexes(MaxRanks)) {
    if (options.ResetOffsets) {
      SetParamOffset(context, MarginRxBitOffset, NeutralNibbles, AllLanes,
                     {.Rank = rank, .Store = Store::Yes, .Latch = LatchRank::TestStart});
    }
    const u8 active = BeginRankMeasurement(context, options.PerRank ? BitAt(rank) : AllRanksMask);
    if (active == 0) continue;
    for (const MarginCode code : {MarginReadTiming, MarginReadVref}) {
      CombineRankMargins(context, context.Outputs.MarginResults, code, 0, AllRanksMask);
    }

    RankCentering centering(context, active, rank, options.ThreePoints ? CenterThenSides.size() : 1);
    centering.CenterBytes(channelMask);
    if (!options.PerRank) break;
    centering.CenterBits();
  }
  return SetParamOffset(context, MarginReadTiming, 0, AllLanes, {.Store = Store::Yes});
}

MemInitStatus PerBitDeskewStep(MemInitContext& context) {
  const u8 channels = context.Outputs.ValidChannelMask;
  RETURN_IF_ERROR(PerBitDeskewCentering(context, channels, {.PerRank = true, .ResetOffsets = true}));
  // The last rank has set the Vref for all. With two DIMMs that can be far off, so a short test comes first.
  if (context.IsDdr4() && HasTwoDimmsInAChannel(context)) {
    RETURN_IF_ERROR(PerBitDeskewCentering(context, channels, {.LoopExponent = 10, .ThreePoints = true}));
  }
  return PerBitDeskewCentering(context, channels, {.ThreePoints = true});
}

}  // namespace vey::mem
