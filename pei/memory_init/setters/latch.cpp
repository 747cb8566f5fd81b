#include "pei/memory_init/setters/latch.h"

#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/test_registers.h"

namespace vey::mem {
namespace {

u8 RankUnderTest(MemInitContext& context, u8 channel, LatchRank source) {
  const u64 address = source == LatchRank::TestStart ? McRead<StartAddress>(context, channel)
                                                     : McRead<CurrentAddress>(context, channel);
  return RankMap::PhysicalRank[StartAddress::Rank.Get(address)].Get(McRead<RankMap>(context, channel));
}

}  // namespace

void LatchByteSettings(MemInitContext& context, Lane lane, u8 rank, LatchSide side, LatchRank source) {
  if (source == LatchRank::TestStart || source == LatchRank::TestCurrent) {
    rank = RankUnderTest(context, lane.Channel < MaxChannels ? lane.Channel : 0, source);
  }
  McUpdate<LaneControl>(context, lane,
                        LaneControl::LatchReceive(side == LatchSide::Receive) |
                            LaneControl::LatchTransmit(side == LatchSide::Transmit) | LaneControl::LatchRank(rank));
}

}  // namespace vey::mem
