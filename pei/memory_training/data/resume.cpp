#include "pei/memory_training/data/resume.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {
namespace {

// A byte for each rank.
struct Lpddr3Resume : ChannelRegister<0x4224> {
  static constexpr u32 Setting = 0x06060606;
};
struct Ddr4Resume : ChannelRegister<0x4228> {
  static constexpr u32 Setting = 0x02020202;
};

}  // namespace

MemInitStatus ResumeChannelRestoreStep(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    const u32 control = McRead<LaneControl>(context, {channel, 0});
    for (u8 rank : RanksOf(context, channel)) {
      McWrite<LaneControl>(context, {channel, AllBytes},
                           With(control, LaneControl::LatchReceive(true) | LaneControl::LatchRank(rank)));
    }
    McUpdate<RankOccupancy>(context, channel, RankOccupancy::Bit4(true));
    if (context.IsLpddr3()) McWrite<Lpddr3Resume>(context, channel, Lpddr3Resume::Setting);
    if (context.IsDdr4()) McWrite<Ddr4Resume>(context, channel, Ddr4Resume::Setting);
  }
  return MemStatusSuccess;
}

}  // namespace vey::mem
