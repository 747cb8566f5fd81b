#include "pei/memory_init/dram/sweep_limits.h"

#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/write_vref.h"

namespace vey::mem {
namespace {

constexpr i32 MaxSixBitField = 63;
constexpr i32 MaxVrefLevel = 63;

// A sweep step of receive enable is four ticks; a step of the read Vref field is two sweep steps.
constexpr u16 TicksPerReceiveEnableStep = 4;
constexpr u16 StepsPerReadVrefCode = 2;

u16 Headroom(i32 value, i32 max, Side side) { return side == LowSide ? value : max - value; }

u16 RankHeadroom(const ChannelOutput& channel, MarginCode code, u8 rank, u8 byte, Side side) {
  switch (code) {
    case MarginReadTiming:
      return std::min(Headroom(channel.RxDqsP[rank][byte], MaxSixBitField, side),
                      Headroom(channel.RxDqsN[rank][byte], MaxSixBitField, side));
    case MarginReadVref: return Headroom(channel.RxVref[byte] + 32, MaxSixBitField, side) * StepsPerReadVrefCode;
    case MarginReceiveEnable:
      return Headroom(channel.ReceiveEnable[rank][byte], MaxLaneDelay, side) / TicksPerReceiveEnableStep;
    default: return Headroom(0, MaxSixBitField, side);
  }
}

// One step more than the field takes, as the sweep must end on a point beyond the last good one.
u8 Ddr4VrefDqLimit(const MemInitContext& context, u8 channel, u8 rankMask, Side side, u8 limit) {
  for (u8 rank : RanksOf(context, channel, rankMask)) {
    const i32 step = DecodeVrefDqCode(context.ModeRegisters(channel, rank).Mr[Ddr4Mr6::Number]);
    limit = std::min<i32>(limit, (side == LowSide ? step - MinVrefDqOffset : MaxVrefDqOffset - step) + 1);
  }
  return limit;
}

}  // namespace

u8 GetTimingSweepLimit(const MemInitContext& context, MarginCode code, Lane lane, u8 rank, Side side, u16 limit) {
  for (u8 selected : RanksOf(context, lane.Channel, rank < MaxRanks ? BitAt(rank) : AllRanksMask)) {
    if (code == MarginReadVref) limit = AlignDown(limit, StepsPerReadVrefCode);
    limit = std::min(limit, RankHeadroom(context.Channel(lane.Channel), code, selected, lane.Byte, side));
  }
  return static_cast<u8>(limit);
}

u8 GetVrefSweepLimit(const MemInitContext& context, MarginCode code, u8 channel, u8 rankMask, Side side, u8 limit) {
  if (context.IsDdr4() && code == MarginWriteVref) return Ddr4VrefDqLimit(context, channel, rankMask, side, limit);

  VrefTarget target = DataVref(channel != 0);
  if (code == MarginCommandVref)
    target = context.IsDdr4() && channel == 1 ? VrefTarget::Channel1Command : VrefTarget::Command;
  const i32 level = StoredVrefLevel(context, target);
  return std::clamp<i32>(side == LowSide ? MaxVrefLevel + level : MaxVrefLevel - level, 0, limit);
}

}  // namespace vey::mem
