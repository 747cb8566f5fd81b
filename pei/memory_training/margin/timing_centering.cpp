/*
 * Centres read or write timing between its two failing edges, rank by rank, at one or seven Vref
 * levels. For each rank the height of the eye sets how far the Vref points spread, the timing
 * edges are measured at each point, and a weighted mean of their imbalances gives the shift of
 * each byte. Single bits can follow, starting from the margins that the byte step has already
 * corrected. A separate pass switches deskew off for lanes whose windows are wide enough without
 * it.
 */
#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/bit_search.h"
#include "pei/memory_training/margin/centering.h"
#include "pei/memory_training/margin/edge_search.h"
#include "pei/memory_training/margin/margin_target.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {
namespace {

// An eye that is tall is judged near its middle; one that is wide, near its top and bottom.
struct VrefPoint {
  i8 Offset;  // at full scale
  u8 HeightWeight;
  u8 WidthWeight;
};
// The order matters, because each search starts from the margins of the point before: the centre,
// three points downwards, then three upwards. FirstPointAbove must stay the index of the first
// upward entry.
constexpr VrefPoint VrefPoints[] = {{0, 6, 0}, {-6, 2, 1}, {-12, 1, 2}, {-18, 0, 3}, {6, 2, 1}, {12, 1, 2}, {18, 0, 3}};
constexpr u8 FirstPointAbove = 4;
constexpr i32 FullScale = 24;

constexpr MarginCode VrefCodeFor(MarginCode timing) {
  return timing == MarginReadTiming ? MarginReadVref : MarginWriteVref;
}

// The read Vref shares a register with the timing offsets, so it must be stored to outlast them. The write Vref
// counts from its stored level, so it must not.
constexpr Store StoreFor(MarginCode vref) { return vref == MarginReadVref ? Store::Yes : Store::No; }

// Centres one rank on the channels of the mask. The options are held by reference and must outlive
// the object.
class RankCentering {
 public:
  RankCentering(MemInitContext& context, u8 channelMask, u8 rank, MarginCode timing, const TimingCentering& options)
      : context_(context), channelMask_(channelMask), rank_(rank), timing_(timing), options_(options) {}

  MemInitStatus Run() {
    // Neutral nibbles come first, so that the byte is centred without the influence of an earlier
    // bit deskew and the bits can later move either way.
    if (options_.ResetDeskew) {
      SetParamOffset(context_, DeskewCodeFor(timing_), NeutralNibbles, AllLanes, {.Rank = rank_, .Store = Store::Yes});
    }
    ScaleVrefPoints();
    CombineRankMargins(context_, Table(), timing_, rank_, BitAt(rank_));
    if (timing_ == MarginReadTiming && options_.SeparateEdges) {
      RETURN_IF_ERROR(CenterBytes(StrobeEdges::Rising));
      RETURN_IF_ERROR(CenterBytes(StrobeEdges::Falling));
    } else {
      RETURN_IF_ERROR(CenterBytes(StrobeEdges::Both));
    }
    if (options_.CenterBits) CenterBits();
    return MemStatusSuccess;
  }

 private:
  enum class StrobeEdges : u8 { Rising, Falling, Both };

  struct Eye {
    // With a single point the height is never measured. This 1 then gives point 0 a weight of 6
    // instead of 0, and the weight cancels out in the mean.
    i32 Height = 1;  // in Vref steps
    i32 Width = 0;   // in timing steps, at the trained Vref
    i32 Scale = 1;   // of the Vref points
  };

  MarginResultTable& Table() const { return context_.Outputs.MarginResults; }
  MaskRange<LaneAt> Lanes() const { return PopulatedLanes(context_, channelMask_); }
  auto Points() const { return Indexes<u8>(options_.SevenPoints ? std::size(VrefPoints) : 1); }
  Margin& TimingMargin(Lane lane) const { return MarginOf(context_, timing_, rank_, lane); }

  // An eye 40 high and 30 wide weighs 240 at the centre, 30 + 80 = 110 at the first point below,
  // and 90 at the outermost.
  i32 Weight(Lane lane, u8 point) const {
    return eyes_[lane].Width * VrefPoints[point].WidthWeight + eyes_[lane].Height * VrefPoints[point].HeightWeight;
  }

  // Measures how tall the eyes are, so that the Vref points stay inside them.
  MemInitStatus MeasureTimingForCentering() {
    const MarginCode vref = VrefCodeFor(timing_);
    RETURN_IF_ERROR(CombineRankMargins(context_, Table(), vref, rank_, BitAt(rank_)));
    RETURN_IF_ERROR(FindMarginEdges(context_, Table(), SearchOfRank(context_, vref, channelMask_, rank_)));
    PerChannel<i32> smallestScale = {FullScale, FullScale};
    for (const Lane lane : Lanes()) {
      Eye& eye = eyes_[lane];
      eye.Height = static_cast<i32>(WindowWidth(MarginOf(context_, vref, rank_, lane)) / TenthsPerStep);
      // Half the height is the reach from the middle of the eye to its edge. A height of 40 gives
      // a scale of 20, which puts the outermost points at 20 * 18 / 24 = 15 steps, still inside.
      eye.Scale = std::min(eye.Height / 2, FullScale);
      smallestScale[lane.Channel] = std::min(smallestScale[lane.Channel], eye.Scale);
    }
    // A write Vref that is not set per device is shared by the channel's lanes, so the shortest
    // eye must set the scale for all of them.
    if (vref == MarginWriteVref) {
      for (const Lane lane : Lanes()) eyes_[lane].Scale = smallestScale[lane.Channel];
    }
    return MemStatusSuccess;
  }

  void ScaleVrefPoints() {
    // If the heights cannot be measured, the points keep their full spread; with a single point at
    // offset 0 the scale does not matter.
    if (!options_.SevenPoints || !IsError(MeasureTimingForCentering())) return;
    for (const Lane lane : Lanes()) eyes_[lane].Scale = FullScale;
  }

  void MoveVrefTo(u8 point) {
    const MarginCode vref = VrefCodeFor(timing_);
    const bool perDevice = IsDramVref(context_, vref);
    for (const Lane lane : Lanes()) {
      // Byte 0 stands for the whole channel here, since one move serves every lane.
      if (vref == MarginWriteVref && !perDevice && lane.Byte > 0) continue;
      OffsetOptions where = {.Rank = rank_, .Store = StoreFor(vref)};
      if (perDevice) where = {.Rank = MaskOf(rank_), .Devices = static_cast<u16>(BitAt(lane.Byte))};
      SetParamOffset(context_, vref, eyes_[lane].Scale * VrefPoints[point].Offset / FullScale, lane, where);
    }
  }

  void MeasurePoints() {
    for (u8 point : Points()) {
      if (point == FirstPointAbove) {
        // The table still holds the margins from the lowest point, while the next one lies just
        // above the centre.
        for (const Lane lane : Lanes()) TimingMargin(lane) = margins_[0][lane];  // the better estimate to start from
      }
      MoveVrefTo(point);
      FindMarginEdges(context_, Table(), SearchOfRank(context_, timing_, channelMask_, rank_));
      // The next search overwrites the table's entry, so each point's margins are copied out here.
      for (const Lane lane : Lanes()) margins_[point][lane] = TimingMargin(lane);
    }
  }

  // Writes have one delay to move. Reads have one for each strobe edge, and with StrobeEdges::Both
  // the two move together before a single register update.
  void ShiftByte(Lane lane, i32 shift, StrobeEdges edges) {
    ChannelOutput& trained = context_.Channel(lane.Channel);
    if (timing_ == MarginWriteTiming) {
      trained.TxDq[rank_][lane.Byte] += shift;
      return UpdateWriteTiming(context_, lane, rank_);
    }
    if (edges != StrobeEdges::Falling) trained.RxDqsP[rank_][lane.Byte] += shift;
    if (edges == StrobeEdges::Rising) return;  // the register follows once both edges are known
    trained.RxDqsN[rank_][lane.Byte] += shift;
    UpdateReadTiming(context_, lane, rank_);
  }

  // With one point and margins of 100 below and 160 above, the imbalance is 60 * 6 = 360 and the
  // weight 6. The shift is 360 / (20 * 6) = 3 steps, which leaves 130 on either side.
  MemInitStatus CenterBytes(StrobeEdges edges) {
    MeasurePoints();
    for (const Lane lane : Lanes()) {
      eyes_[lane].Width = static_cast<i32>(WindowWidth(margins_[0][lane]) / TenthsPerStep);
      i32 imbalance = 0;
      i32 totalWeight = 0;
      for (u8 point : Points()) {
        imbalance += Weight(lane, point) * Imbalance(margins_[point][lane]);
        totalWeight += Weight(lane, point);
      }
      // Height and width both came out below one step, so there is nothing to divide by. Lanes
      // earlier in the loop have already been shifted.
      if (totalWeight == 0) return MemStatusFailure;

      const i32 shift = StepsToCenter(imbalance, totalWeight);
      ShiftByte(lane, shift, edges);
      // The margins are corrected by calculation, not measured again, so that the bit search and
      // later estimates count from the new position.
      for (u8 point : Points()) margins_[point][lane] = MovedBy(margins_[point][lane], shift);
      TimingMargin(lane) = margins_[0][lane];
    }
    return MemStatusSuccess;
  }

  void CenterBits() {
    // The bytes have moved since the last scaling, so the eye's height is measured again at the
    // new timing.
    ScaleVrefPoints();
    SetErrorStop(context_, channelMask_, ErrorStop::WhenAllLanesFail);
    BitCentering bits(context_, channelMask_, rank_, DeskewCodeFor(timing_));
    for (u8 point : Points()) {
      MoveVrefTo(point);
      PerLane<i32> weights;
      // The weights are the same as for the bytes, now with the width that the byte step measured.
      for (const Lane lane : Lanes()) weights[lane] = Weight(lane, point);
      bits.Measure(margins_[point], weights);
    }
    for (u8 channel : BitsOf(channelMask_)) {
      SetErrorStop(context_, BitAt(channel), ErrorStop::Never);
      bits.Apply(channel);
    }
    SetErrorStop(context_, channelMask_, ErrorStop::WhenAllLanesFail);
    // Never is also the setting made by SetupBasicTest, so the next rank's searches begin as this
    // one's did.
    SetErrorStop(context_, channelMask_, ErrorStop::Never);
  }

  MemInitContext& context_;
  const u8 channelMask_;
  const u8 rank_;
  const MarginCode timing_;
  const TimingCentering& options_;
  PerLane<Eye> eyes_;
  std::array<PerLane<Margin>, std::size(VrefPoints)> margins_;
};

// Nibbles of zero switch the deskew off. The byte's own delay makes up for their distance from the neutral ones.
void DropDeskew(MemInitContext& context, MarginCode timing, Lane lane) {
  ChannelOutput& trained = context.Channel(lane.Channel);
  for (u8 rank : RanksOf(context, lane.Channel)) {
    SetParamOffset(context, DeskewCodeFor(timing), 0, lane, {.Rank = rank, .Store = Store::Yes});
    if (timing == MarginReadTiming) {
      for (u8* strobe : {&trained.RxDqsP[rank][lane.Byte], &trained.RxDqsN[rank][lane.Byte]}) {
        *strobe = std::max(*strobe - NeutralNibble, 0);
      }
      UpdateReadTiming(context, lane, rank);
    } else {
      trained.TxDq[rank][lane.Byte] = std::min(trained.TxDq[rank][lane.Byte] + NeutralNibble, MaxLaneDelay);
      UpdateWriteTiming(context, lane, rank);
    }
  }
  // Only the cache changes here. The caller writes it to the registers once all lanes are done.
  u32& receiver = context.ChannelCache(lane.Channel).LaneReceiver[lane.Byte];
  receiver =
      With(receiver, timing == MarginReadTiming ? LaneReceiver::RxDeskewOff(true) : LaneReceiver::TxDeskewOff(true));
}

}  // namespace

MemInitStatus CenterTiming2D(MemInitContext& context, u8 channelMask, MarginCode timing,
                             const TimingCentering& options) {
  if (timing != MarginReadTiming && timing != MarginWriteTiming) return MemStatusBadParameter;
  SetupBasicTest(context, channelMask, options.LoopExponent - 1, ErrorStop::Never);  // two variations make up for it
  context.Outputs.TestSelector.Variation = TestVariation::SameRankReadGaps;

  for (u8 rank : Indexes(MaxRanks)) {
    // A channel without this rank drops out of the mask, and a rank that neither channel has is
    // skipped.
    const u8 active = BeginRankMeasurement(context, BitAt(rank), channelMask);
    if (active != 0) RETURN_IF_ERROR(RankCentering(context, active, rank, timing, options).Run());
  }

  if (timing == MarginReadTiming) DdrIoReset(context);
  // The measurements leave the Vref at the last point visited, so an offset of 0 returns it to its
  // trained level, stored under the same rule as the moves.
  const MarginCode vref = VrefCodeFor(timing);
  return SetParamOffset(context, vref, 0, AllLanes,
                        {.Devices = AllDevices, .Store = StoreFor(vref), .Latch = LatchRank::TestCurrent});
}

bool RelaxWideBytes(MemInitContext& context, MarginCode timing) {
  // The threshold is halfway between the two targets: 240 and 300 give 270, so a lane whose
  // narrowest rank has 280 loses its deskew and one with 270 keeps it.
  const u32 wide =
      (GetMarginTarget(context, timing, TargetColumn::Good) + GetMarginTarget(context, timing, TargetColumn::Ample)) /
      2;
  bool changed = false;
  for (const Lane lane : PopulatedLanes(context)) {
    if (NarrowestWindow(context, timing, lane) <= wide) continue;
    DropDeskew(context, timing, lane);
    changed = true;
  }
  if (changed) {
    for (u8 channel : PopulatedChannels(context)) RestoreReceivers(context, channel);
  }
  return changed;
}

}  // namespace vey::mem
