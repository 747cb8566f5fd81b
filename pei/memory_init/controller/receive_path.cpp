#include "pei/memory_init/controller/receive_path.h"

#include <algorithm>

#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {
namespace {

constexpr i32 TicksPerTransfer = 64;

void UpdateReceivePath(MemInitContext& context, Lane lane, FieldValues<u32> fields) {
  u32& cached = context.ChannelCache(lane.Channel).LaneReceivePath[lane.Byte];
  cached = With(cached, fields);
  McWrite<LaneReceivePath>(context, lane, cached);
}

}  // namespace

void UpdateByteReceiveTiming(MemInitContext& context) {
  // The receiver wakes 1250 ps ahead of the earliest rank, and at least one clock.
  constexpr i32 LeadPs = 1250;
  const i32 lead = std::max(LeadPs * TicksPerTransfer / context.Outputs.PeriodPs, 2 * TicksPerTransfer);

  for (const Lane lane : PopulatedLanes(context)) {
    i32 earliest = 512;
    i32 latest = 0;
    for (u8 rank : RanksOf(context, lane.Channel)) {
      const i32 enable = context.Channel(lane.Channel).ReceiveEnable[rank][lane.Byte];
      earliest = std::min(earliest, enable);
      latest = std::max(latest, enable);
    }
    const i32 wakeTransfer = (earliest - lead) >> 6;  // rounds down when negative, too
    const i32 delay = std::clamp(wakeTransfer - 1, -4, 6);
    const i32 duration = std::clamp(latest / TicksPerTransfer + 1 - delay, 0, 7);
    UpdateReceivePath(context, lane,
                      LaneReceivePath::DelayA(delay) | LaneReceivePath::DurationA(duration) |
                          LaneReceivePath::DelayB(delay) | LaneReceivePath::DurationB(duration));
  }
}

void UpdateByteStrobeTiming(MemInitContext& context) {
  constexpr u8 TicksPerQuarter = 16;
  for (const Lane lane : PopulatedLanes(context)) {
    const ChannelOutput& trained = context.Channel(lane.Channel);
    u8 latest = 0;
    for (u8 rank : RanksOf(context, lane.Channel)) {
      latest = std::max({latest, trained.RxDqsP[rank][lane.Byte], trained.RxDqsN[rank][lane.Byte]});
    }
    const u8 quartersLeft = 3 - latest / TicksPerQuarter % 4;
    UpdateReceivePath(context, lane, LaneReceivePath::StrobeTiming(2 * quartersLeft));
  }
}

}  // namespace vey::mem
