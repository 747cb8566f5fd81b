#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/centering.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/pass_window.h"

namespace vey::mem {
namespace {

using Window = PassWindow<>;

// One sweep: of one rank, or of all ranks together for what they share.
struct Sweep {
  MemInitContext& Context;
  MarginCode Code;
  u8 Rank;
  u8 ChannelMask;

  MaskRange<LaneAt> Lanes() const { return PopulatedLanes(Context, ChannelMask); }
};

constexpr bool SweepsAllRanks(MarginCode code) { return code == MarginReadVref || code == MarginReceiveEnable; }

constexpr bool CanCenter(MarginCode code) {
  return SweepsAllRanks(code) || code == MarginReadTiming || code == MarginWriteTiming || code == MarginWriteVref ||
         code == MarginCommandVref;
}

void SetUpTest(MemInitContext& context, u8 channelMask, MarginCode code, u8 loopExponent) {
  if (code == MarginCommandVref) {
    SetupReadWriteTest(context, channelMask, loopExponent, ErrorStop::Never);
  } else if (code == MarginReceiveEnable) {
    SetupBasicTest(context, channelMask, loopExponent - 3, ErrorStop::Never);  // eight variations make up for it
    context.Outputs.TestSelector.Variation = TestVariation::AllReadGaps;
  } else {
    SetupBasicTest(context, channelMask, loopExponent, ErrorStop::Never);
  }
}

void UpdateReadTimingOfAllRanks(MemInitContext& context, Lane lane) {
  for (u8 rank : Indexes(MaxRanks)) UpdateReadTiming(context, lane, rank);
}

// --- From where the sweep's offsets count

void ResetLane(const Sweep& sweep, Lane lane) {
  auto& [context, code, rank, channelMask] = sweep;
  ChannelOutput& trained = context.Channel(lane.Channel);
  if (code == MarginReadTiming) {
    trained.RxDqsP[rank][lane.Byte] = trained.RxDqsN[rank][lane.Byte] = MiddleReadStrobe;
    UpdateReadTiming(context, lane, rank);
  } else if (code == MarginWriteTiming) {
    const i32 nominal = trained.TxDqs[rank][lane.Byte] + WriteDataAfterStrobe;
    trained.TxDq[rank][lane.Byte] = nominal <= MaxLaneDelay ? nominal : MaxLaneDelay - MaxOffset(context, code);
    UpdateWriteTiming(context, lane, rank);
  } else if (code == MarginReadVref) {
    trained.RxVref[lane.Byte] = 0;
    UpdateReadTimingOfAllRanks(context, lane);
  }
}

void ResetWriteVref(MemInitContext& context, u8 channel, u8 rank) {
  if (context.IsDdr4()) return WriteRankVrefDq(context, channel, rank, 0, Store::Yes);
  SetWriteVrefOffset(context, DataVref(channel), -StoredVrefLevel(context, DataVref(channel)), {.Store = Store::Yes});
}

void GoToKnownStart(const Sweep& sweep) {
  for (u8 channel : BitsOf(sweep.ChannelMask)) {
    for (u8 byte : ByteLanes(sweep.Context)) ResetLane(sweep, {channel, byte});
    if (sweep.Code == MarginWriteVref) ResetWriteVref(sweep.Context, channel, sweep.Rank);
    McWrite<ErrorCounterControl>(sweep.Context, {channel, 0}, 0);
  }
}

// --- The sweep

void MoveTo(const Sweep& sweep, i32 offset, LatchRank latch) {
  if (sweep.Code == MarginCommandVref) {
    MoveCommandVref(sweep.Context, sweep.ChannelMask | BitAt(0), offset);
    JedecInitSequence(sweep.Context);
  } else {
    SetParamOffset(sweep.Context, sweep.Code, offset, AllLanes, {.Rank = sweep.Rank, .Latch = latch});
  }
}

PerLane<Window> FindWindows(const Sweep& sweep) {
  MemInitContext& context = sweep.Context;
  const i32 reach = sweep.Code == MarginReceiveEnable ? 28 : MaxOffset(context, sweep.Code);
  const i32 step = sweep.Code == MarginCommandVref && context.Config().Profile == MemoryProfile::Standard ? 2 : 1;
  PerLane<Window> windows;
  for (i32 offset = -reach; offset <= reach; offset += step) {
    MoveTo(sweep, offset, LatchRank::TestStart);
    RunSelectedTest(context, sweep.ChannelMask);
    for (u8 channel : BitsOf(sweep.ChannelMask)) {
      const u32 failing = EccAndByteErrors::Bytes.Get(McRead<EccAndByteErrors>(context, channel));
      for (u8 byte : ByteLanes(context)) windows[{channel, byte}].Record(offset, !HasBit(failing, byte));
    }
  }
  MoveTo(sweep, 0, LatchRank::TestCurrent);
  return windows;
}

// --- Its outcome

void MoveToCenter(const Sweep& sweep, Lane lane, const Window& window) {
  auto& [context, code, rank, channelMask] = sweep;
  ChannelOutput& trained = context.Channel(lane.Channel);
  const i32 center = window.Center();
  const Margin margin = window.DistancesFrom(center);
  MarginOf(context, code, rank, lane) = margin;

  if (code == MarginReadTiming) {
    trained.RxDqsP[rank][lane.Byte] += center;
    trained.RxDqsN[rank][lane.Byte] += center;
    UpdateReadTiming(context, lane, rank);
  } else if (code == MarginWriteTiming) {
    trained.TxDq[rank][lane.Byte] += center;
    UpdateWriteTiming(context, lane, rank);
  } else if (code == MarginReadVref) {
    trained.RxVref[lane.Byte] += center / OffsetStepsPerReadVrefCode;
    for (u8 each : Indexes(MaxRanks)) MarginOf(context, code, each, lane) = margin;
    UpdateReadTimingOfAllRanks(context, lane);
  } else if (code == MarginWriteVref) {
    ShiftStoredDeviceVref(context, lane, rank, center);
  }
}

void MoveReceiveEnableToCenter(MemInitContext& context, Lane lane, const Window& window) {
  for (u8 rank : RanksOf(context, lane.Channel)) {
    MarginOf(context, MarginReceiveEnable, rank, lane) = window.DistancesFrom(window.Center());
    context.Channel(lane.Channel).ReceiveEnable[rank][lane.Byte] += TicksPerReceiveEnableStep * window.Center();
    UpdateReadTiming(context, lane, rank);
  }
}

// One generator serves many lanes, so its caller must choose a level from all their windows.
void RecordGeneratorWindow(const Sweep& sweep, Lane lane, const Window& window) {
  MarginOf(sweep.Context, sweep.Code, sweep.Rank, lane) = window.DistancesFrom(0);
  if (sweep.Code != MarginWriteVref) return;
  sweep.Context.Outputs.WriteVrefWindowFlags[sweep.Rank][lane.Channel][lane.Byte] = {.Above = window.Start() > 0,
                                                                                     .Below = window.End() < 0};
}

void UseWindow(const Sweep& sweep, Lane lane, const Window& window) {
  if (sweep.Code == MarginCommandVref || (sweep.Code == MarginWriteVref && !sweep.Context.IsDdr4())) {
    RecordGeneratorWindow(sweep, lane, window);
  } else if (sweep.Code == MarginReceiveEnable) {
    MoveReceiveEnableToCenter(sweep.Context, lane, window);
  } else {
    MoveToCenter(sweep, lane, window);
  }
}

}  // namespace

MemInitStatus CenterParamPerByte(MemInitContext& context, u8 channelMask, MarginCode code,
                                 const ByteCentering& options) {
  if (!CanCenter(code)) return MemStatusBadParameter;
  SetUpTest(context, channelMask, code, options.LoopExponent);
  if (options.ResetDeskew) {
    for (u8 rank : Indexes(MaxRanks)) {
      SetParamOffset(context, DeskewCodeFor(code), NeutralNibbles, AllLanes, {.Rank = rank, .Store = Store::Yes});
    }
  }
  if (code == MarginReceiveEnable) channelMask &= ChannelsWithRanks(context, BitAt(0));

  const i32 minWidth = GetMinEyeWidth(context, options.RelaxEyeWidth);
  PerChannel<u8> narrowRanks{};
  for (u8 rank : Indexes<u8>(SweepsAllRanks(code) ? 1 : MaxRanks)) {
    const u8 rankMask = SweepsAllRanks(code) ? AllRanksMask : BitAt(rank);
    const Sweep sweep = {context, code, rank, BeginRankMeasurement(context, rankMask, channelMask)};
    if (sweep.ChannelMask == 0) continue;
    GoToKnownStart(sweep);
    const PerLane<Window> windows = FindWindows(sweep);
    for (const Lane lane : sweep.Lanes()) {
      if (windows[lane].Width() < minWidth) narrowRanks[lane.Channel] |= BitAt(rank);
      UseWindow(sweep, lane, windows[lane].OrNowhere());
    }
  }

  if (IsDramVref(context, code)) {
    for (auto [channel, rank] : PopulatedRanks(context)) {
      SendDeviceVrefs(context, channel, rank,
                      HasBit(narrowRanks[channel], rank) ? DeviceVrefs::Mean : DeviceVrefs::Own);
    }
  }
  if (code == MarginReceiveEnable) DdrIoReset(context);
  return (narrowRanks[0] | narrowRanks[1]) != 0 ? ApplyFailurePolicy(context, MemStatusNarrowEye) : MemStatusSuccess;
}

void SendDeviceVrefs(MemInitContext& context, u8 channel, u8 rank, DeviceVrefs which) {
  const u8 rankMask = BitAt(rank);
  AverageRankVrefDq(context, rankMask);
  SetWriteVrefOffset(context, DataVref(channel), 0, {.RankMask = rankMask, .Wait = Wait::No});
  if (which == DeviceVrefs::Mean) return;
  SetWriteVrefOffset(context, DataVref(channel), 0,
                     {.RankMask = rankMask, .Devices = AllDevices, .Store = Store::Yes, .Wait = Wait::No});
}

}  // namespace vey::mem
