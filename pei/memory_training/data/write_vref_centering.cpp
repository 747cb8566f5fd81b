#include "pei/memory_training/data/write_vref_centering.h"

#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_training/data/timing_points.h"
#include "pei/memory_training/margin/centering.h"
#include "pei/memory_training/margin/edge_search.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {
namespace {

// --- From one sweep

// The distance from the present level to the far end of a window that lies wholly on one side, or else to the nearest
// edge on that side.
class ChannelEdge {
 public:
  void Add(u32 distance, bool windowIsOnOtherSide) {
    nearest_ = std::min(nearest_, distance);
    if (windowIsOnOtherSide) farthestCrossed_ = std::max(farthestCrossed_, distance);
    crossed_ |= windowIsOnOtherSide;
  }

  bool Crossed() const { return crossed_; }
  i32 Distance() const { return static_cast<i32>(crossed_ ? farthestCrossed_ : nearest_); }

 private:
  u32 nearest_ = ~0u;
  u32 farthestCrossed_ = 0;
  bool crossed_ = false;
};

// In tenths of a step: the middle of what the windows of a channel's ranks and bytes have in common.
i32 CenterOfWorstWindow(MemInitContext& context, u8 channel) {
  ChannelEdge low;
  ChannelEdge high;
  for (u8 rank : RanksOf(context, channel)) {
    for (u8 byte : ByteLanes(context)) {
      const Margin margin = MarginOf(context, MarginWriteVref, rank, {channel, byte});
      const WriteVrefWindow window = context.Outputs.WriteVrefWindowFlags[rank][channel][byte];
      low.Add(margin[LowSide], window.Above);
      high.Add(margin[HighSide], window.Below);
    }
  }
  if (low.Crossed()) return (low.Distance() + high.Distance()) / 2;
  if (high.Crossed()) return -((low.Distance() + high.Distance()) / 2);
  return (high.Distance() - low.Distance()) / 2;
}

// --- From three timing points

MemInitStatus ResetWriteTiming(MemInitContext& context) {
  return SetParamOffset(context, MarginWriteTiming, 0, AllLanes,
                        {.Store = Store::Yes, .Latch = LatchRank::TestCurrent});
}

MemInitStatus CenterGenerators(MemInitContext& context) {
  constexpr std::array<i8, 3> SidesThenCenter = {-4, 4, 0};
  MarginResultTable& table = context.Outputs.MarginResults;
  SetupBasicTest(context, context.Outputs.ValidChannelMask, 17, ErrorStop::Never);
  u8 active = 0;
  for (u8 channel : PopulatedChannels(context)) {
    active |= SelectTestRanks(context, channel, AllRanksMask);
    ClearStoredOffsets(context, channel);
  }
  CombineRankMarginsScaled(context, table, MarginWriteTiming, AllRanksMask, 0);
  TimingPoints points(context, active, MarginWriteTiming);
  points.UseScaleOfFirstByte();
  CombineRankMarginsScaled(context, table, MarginWriteVref, AllRanksMask, 0);

  const EdgeSearch search = {.Code = MarginWriteVref,
                             .ChannelMask = active,
                             .Rank = EveryRank,
                             .SweepLimit = FullSweepLimit(context, MarginWriteVref)};
  const auto marginOf = [&](u8 channel) -> Margin& { return MarginOf(table, MarginWriteVref, 0, {channel, 0}); };
  PerChannel<i32> imbalances{};
  for (const i8 point : SidesThenCenter) {
    points.MoveTo(point, 0, LatchRank::TestStart);
    FindMarginEdges2D(context, table, search, EdgePrecision::Interpolated);
    for (u8 channel : BitsOf(active)) imbalances[channel] += Imbalance(marginOf(channel));
  }

  for (u8 channel : BitsOf(active)) {
    const i32 shift = StepsToCenter(imbalances[channel], SidesThenCenter.size());
    SetParamOffset(context, MarginWriteVref, shift, {channel, 0},
                   {.Rank = EveryRank, .Store = Store::Yes, .Wait = WaitIfLast(channel, active)});
    marginOf(channel) = MovedBy(marginOf(channel), shift);
    ClearStoredOffsets(context, channel);
  }
  return ResetWriteTiming(context);
}

struct DeviceWindows {
  PerLane<i32> Imbalances;  // summed over the points
  PerLane<Margin> AtTrainedTiming;
  u8 NarrowChannels;
};

DeviceWindows MeasureDevices(MemInitContext& context, u8 channelMask, u8 activeMask, u8 rank) {
  MarginResultTable& table = context.Outputs.MarginResults;
  const u32 minWidth = GetMinEyeWidth(context, /*relaxWhenOverclocked=*/false) * TenthsPerStep;
  CombineRankMargins(context, table, MarginWriteTiming, 0, BitAt(rank));
  const TimingPoints points(context, activeMask, MarginWriteTiming);
  CombineRankMargins(context, table, MarginWriteVref, 0, BitAt(rank));

  DeviceWindows windows{};
  for (const i8 point : CenterThenSides) {
    points.MoveTo(point, 0, LatchRank::TestCurrent);
    FindMarginEdges(context, table, SearchOfRank(context, MarginWriteVref, channelMask, rank));
    for (const Lane lane : PopulatedLanes(context, activeMask)) {
      const Margin margin = MarginOf(table, MarginWriteVref, rank, lane);
      if (WindowWidth(margin) < minWidth) windows.NarrowChannels |= BitAt(lane.Channel);
      windows.Imbalances[lane] += Imbalance(margin);
      if (point == 0) windows.AtTrainedTiming[lane] = margin;
    }
  }
  return windows;
}

MemInitStatus WriteVrefCenteringPerDram(MemInitContext& context, u8 channelMask, u8 rank) {
  SetupBasicTest(context, channelMask, 15, ErrorStop::WhenAllBytesFail);
  const u8 active = BeginRankMeasurement(context, BitAt(rank));
  const DeviceWindows windows = MeasureDevices(context, channelMask, active, rank);

  for (u8 channel : BitsOf(active)) {
    for (const Lane lane : PopulatedLanes(context, BitAt(channel))) {
      const i32 shift = StepsToCenter(windows.Imbalances[lane], CenterThenSides.size());
      ShiftStoredDeviceVref(context, lane, rank, shift);
      MarginOf(context, MarginWriteVref, rank, lane) = MovedBy(windows.AtTrainedTiming[lane], shift);
    }
    SendDeviceVrefs(context, channel, rank,
                    HasBit(windows.NarrowChannels, channel) ? DeviceVrefs::Mean : DeviceVrefs::Own);
    ClearStoredOffsets(context, channel);
    LatchByteSettings(context, {channel, AllBytes}, 0, LatchSide::Transmit, LatchRank::TestCurrent);
  }
  return ResetWriteTiming(context);
}

}  // namespace

MemInitStatus WriteVrefCentering1DStep(MemInitContext& context) {
  if (context.IsDdr3()) return MemStatusUnsupportedModule;
  const u8 channels = context.Outputs.ValidChannelMask;
  if (context.IsDdr4()) {
    const RelaxedReadGaps gaps(context);
    return CenterParamPerByte(context, channels, MarginWriteVref);
  }
  const MemInitStatus status = CenterParamPerByte(context, channels, MarginWriteVref);
  for (u8 channel : PopulatedChannels(context)) {
    const i32 offset = CenterOfWorstWindow(context, channel) / TenthsPerStep;
    SetWriteVrefOffset(context, DataVref(channel), offset, {.Store = Store::Yes});
  }
  return status;
}

MemInitStatus WriteVrefCentering(MemInitContext& context) {
  if (!context.IsDdr4()) return CenterGenerators(context);
  MemInitStatus status = MemStatusSuccess;
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    status = WriteVrefCenteringPerDram(context, context.Outputs.ValidChannelMask, rank);
  }
  return status;
}

}  // namespace vey::mem
