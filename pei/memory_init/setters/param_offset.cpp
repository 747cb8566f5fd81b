#include "pei/memory_init/setters/param_offset.h"

#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/setters/command_phase.h"

namespace vey::mem {
namespace {

constexpr i32 MaxTimingOffset = 31;
constexpr i32 MaxVrefOffset = 63;

struct Request : OffsetOptions {
  MarginCode Code;
  i32 Offset;
  mem::Lane Lane;  // with EveryChannel, only the lane whose stored offsets fill the other fields
  bool EveryChannel;

  mem::Lane Target() const { return EveryChannel ? AllLanes : Lane; }
  u8 RankToLatch() const { return Rank < MaxRanks ? Rank : 0; }
  u8 ChannelMask() const {
    if (EveryChannel) return BothChannelsMask;
    return Lane.Channel < MaxChannels ? BitAt(Lane.Channel) : 0;
  }
};

constexpr LatchSide SideOf(MarginCode code) {
  switch (code) {
    case MarginWriteTiming:
    case MarginWriteDqsOffset:
    case MarginWriteDqDqs:
    case MarginTxBitDeskew:
    case MarginWriteDiagonal:
    case MarginWriteDiagonal3: return LatchSide::Transmit;
    default: return LatchSide::Receive;
  }
}

constexpr i32 ClampOffset(i64 offset, i32 max) { return std::clamp<i64>(offset, -max - 1, max); }

// Whether a write to `target`, which may be a broadcast, reaches the lane.
constexpr bool Covers(Lane target, Lane lane) {
  if (target.Channel >= MaxChannels) return true;
  return target.Channel == lane.Channel && (target.Byte == AllBytes || target.Byte == lane.Byte);
}

// --- The offset register

u32 StoredOffsets(const MemInitContext& context, Lane lane) {
  if (lane.Byte == AllBytes) return 0;
  return context.Channel(lane.Channel < MaxChannels ? lane.Channel : 0).MarginOffsets[lane.Byte];
}

void WriteOffsets(MemInitContext& context, const Request& request, FieldValues<u32> fields) {
  const u32 offsets = With(StoredOffsets(context, request.Lane), fields);
  const LatchSide side = SideOf(request.Code);
  McWrite<LaneMarginOffset>(context, request.Target(), offsets);
  if (request.EveryChannel) {
    for (u8 channel : PopulatedChannels(context)) {
      const u8 rank = request.RankToLatch();
      LatchByteSettings(context, {channel, AllBytes},
                        HasRank(context, channel, rank) ? rank : LowestRank(context, channel), side, request.Latch);
    }
  } else {
    LatchByteSettings(context, request.Lane, request.RankToLatch(), side, request.Latch);
  }

  if (request.Store == Store::No) return;
  for (const Lane lane : PopulatedLanes(context)) {
    if (Covers(request.Target(), lane)) context.Channel(lane.Channel).MarginOffsets[lane.Byte] = offsets;
  }
}

// A point on a line through the eye's centre.
struct Diagonal {
  i32 Vref;
  i32 Timing;
};

Diagonal DiagonalOf(const MemInitContext& context, const Request& request) {
  const i64 offset = request.Offset;
  const i64 selector = request.Selector;
  const bool threeLines = request.Code >= MarginReadDiagonal3;
  const i64 slope = threeLines ? selector * (3 * selector - 5) / 2 : 2 * selector - 1;  // in thirds: 0, -1, 1 or -1, 1
  const i64 vref = threeLines && selector == 0 ? offset * 5 / 4 : offset;
  return {ClampOffset(vref, MaxOffset(context, request.Code)), ClampOffset(offset * slope / 3, MaxTimingOffset)};
}

// --- What lives elsewhere

void MoveWriteVref(MemInitContext& context, const Request& request, i32 offset) {
  for (u8 channel : PopulatedChannels(context, request.ChannelMask())) {
    SetWriteVrefOffset(context, DataVref(channel), offset,
                       {.RankMask = request.EveryChannel ? AllRanksMask : request.Rank,
                        .Devices = request.Devices,
                        .Store = request.Store,
                        .Wait = request.Wait});
  }
}

void MoveReceiveEnable(MemInitContext& context, const Request& request, i32 offset) {
  for (const Lane lane : PopulatedLanes(context, request.ChannelMask())) {
    if (!Covers(request.Target(), lane)) continue;
    for (u8 rank : RanksOf(context, lane.Channel)) {
      const i32 delay =
          context.Channel(lane.Channel).ReceiveEnable[rank][lane.Byte] + TicksPerReceiveEnableStep * offset;
      WriteReadTimingReg(context, lane, rank, ReadField::ReceiveEnable, std::clamp(delay, 0, MaxLaneDelay));
      LatchByteSettings(context, lane, 0, LatchSide::Receive, LatchRank::TestStart);
    }
  }
}

void StoreNibbles(MemInitContext& context, const Request& request) {
  for (u8 rank : BitsOf(request.Rank == EveryRank ? AllRanksMask : BitAt(request.Rank))) {
    for (u8 channel : Indexes(MaxChannels)) {
      for (u8 byte : ByteLanes(context)) {
        if (!Covers(request.Target(), {channel, byte})) continue;
        PerBit<BitSetting>& bits = BitSettings(context, request.Code, {channel, byte}, rank);
        for (u8 bit : Indexes(BitsPerByte)) bits[bit].Value = BitNibble[bit].Get(static_cast<u32>(request.Offset));
      }
    }
  }
}

MemInitStatus SetNibbles(MemInitContext& context, const Request& request) {
  const bool everyRank = request.Rank == EveryRank && request.Code == MarginRxBitOffset && request.EveryChannel;
  if (request.Rank >= MaxRanks && !everyRank) return MemStatusBadParameter;

  const u32 nibbles = request.Offset;
  if (request.Code == MarginTxBitDeskew) {
    McWrite<TxBitDeskew>(context, request.Target(), request.Rank, nibbles);
  } else if (request.Code == MarginRxBitDeskew) {
    McWrite<RxBitDeskew>(context, request.Target(), request.Rank, nibbles);
  } else if (request.EveryChannel) {
    WriteRankBitOffsets(context, request.Rank, nibbles);
  } else {
    WriteByteBitOffsets(context, request.Lane, request.Rank, nibbles);
  }

  const auto latch = [&](Lane lane) {
    LatchByteSettings(context, lane, request.RankToLatch(), SideOf(request.Code), request.Latch);
  };
  if (request.EveryChannel) {
    for (u8 channel : Indexes(MaxChannels)) latch({channel, AllBytes});
  } else {
    latch(request.Lane);
  }
  if (request.Store == Store::Yes) StoreNibbles(context, request);
  return MemStatusSuccess;
}

MemInitStatus Apply(MemInitContext& context, const Request& request) {
  using Offsets = LaneMarginOffset;
  const bool laneExists = request.Lane.Byte < MaxBytes || request.Lane.Byte == AllBytes;
  if (!laneExists && request.Code != MarginWriteVref) return MemStatusBadParameter;

  const i32 offset = ClampOffset(request.Offset, MaxOffset(context, request.Code));
  switch (request.Code) {
    case MarginRcvEnOffset: WriteOffsets(context, request, Offsets::ReceiveEnable(offset)); break;
    case MarginReadTiming: WriteOffsets(context, request, Offsets::ReadTiming(offset)); break;
    case MarginWriteTiming: WriteOffsets(context, request, Offsets::WriteTiming(offset)); break;
    case MarginWriteDqsOffset: WriteOffsets(context, request, Offsets::WriteStrobe(offset)); break;
    case MarginReadVref: WriteOffsets(context, request, Offsets::ReadVref(offset)); break;
    case MarginWriteDqDqs:
      WriteOffsets(context, request, Offsets::WriteTiming(offset) | Offsets::WriteStrobe(offset));
      break;
    case MarginWriteVref: MoveWriteVref(context, request, offset); break;
    case MarginReceiveEnable: MoveReceiveEnable(context, request, offset); break;
    case MarginReadDiagonal:
    case MarginReadDiagonal3: {
      const Diagonal point = DiagonalOf(context, request);
      WriteOffsets(context, request, Offsets::ReadVref(point.Vref) | Offsets::ReadTiming(point.Timing));
      break;
    }
    case MarginWriteDiagonal:
    case MarginWriteDiagonal3: {
      const Diagonal point = DiagonalOf(context, request);
      MoveWriteVref(context, request, point.Vref);
      WriteOffsets(context, request, Offsets::WriteTiming(point.Timing));
      break;
    }
    case MarginTxBitDeskew:
    case MarginRxBitDeskew:
    case MarginRxBitOffset: return SetNibbles(context, request);
    default: return MemStatusBadParameter;
  }
  return MemStatusSuccess;
}

}  // namespace

u8 MaxOffset(const MemInitContext& context, MarginCode code) {
  switch (code) {
    case MarginRcvEnOffset:
    case MarginReadTiming:
    case MarginWriteTiming:
    case MarginWriteDqsOffset:
    case MarginWriteDqDqs: return MaxTimingOffset;
    default: return IsDramVref(context, code) ? MaxVrefDqOffset : MaxVrefOffset;
  }
}

MemInitStatus SetParamOffset(MemInitContext& context, MarginCode code, i32 offset, Lane lane,
                             const OffsetOptions& options) {
  const bool everyChannel = lane.Channel == AllChannels;
  return Apply(context, {options, code, offset, everyChannel ? Lane{0, 0} : lane, everyChannel});
}

void WriteRankBitOffsets(MemInitContext& context, u8 rank, u32 nibbles) {
  for (u8 each : Indexes(MaxRanks)) {
    if (rank == each || rank == EveryRank) McWrite<RxBitOffset>(context, AllLanes, each, nibbles);
  }
}

void WriteByteBitOffsets(MemInitContext& context, Lane lane, u8 rank, u32 nibbles) {
  McWrite<RxBitOffset>(context, lane, rank, nibbles);
}

PerBit<BitSetting>& BitSettings(MemInitContext& context, MarginCode code, Lane lane, u8 rank) {
  ChannelOutput& trained = context.Channel(lane.Channel);
  if (code == MarginTxBitDeskew) return trained.TxBitDeskew[rank][lane.Byte];
  if (code == MarginRxBitDeskew) return trained.RxBitDeskew[rank][lane.Byte];
  return trained.RxBitOffset[rank][lane.Byte];
}

// The byte argument is a lane, 511 for all of them, or for the DDR4 write Vref a mask of devices.
MemInitStatus ExportedSetParamOffset(MemInitContext& context, u8 code, i32 offset, i32 selector, u8 allChannels,
                                     u8 channel, u8 rank, u16 byte, u32 /*reserved*/, u8 store, u8 noWait,
                                     u32 latchRankSource) {
  const OffsetOptions options = {.Rank = rank,
                                 .Devices = byte,
                                 .Selector = selector,
                                 .Store = Store{store != 0},
                                 .Wait = Wait{noWait == 0},
                                 .Latch = LatchRank{latchRankSource}};
  const u8 laneByte = byte == AllDevices ? AllBytes : std::min<u16>(byte, MaxBytes);
  return Apply(context, {options, MarginCode{code}, offset, {channel, laneByte}, allChannels != 0});
}

}  // namespace vey::mem
