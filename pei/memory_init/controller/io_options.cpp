#include "pei/memory_init/controller/io_options.h"

#include "pei/memory_init/controller/group_registers.h"
#include "pei/memory_init/controller/lane_registers.h"

namespace vey::mem {

void SetIoOptionBits(MemInitContext& context) {
  if (!context.Config().Flags.IoOptionBits) return;
  for (u8 channel : PopulatedChannels(context)) {
    for (u8 byte : ByteLanes(context)) {
      u32& path = context.ChannelCache(channel).LaneReceivePath[byte];
      path = With(path, LaneReceivePath::IoOption(true));
      McWrite<LaneReceivePath>(context, {channel, byte}, path);
    }
    if (context.IsLpddr3()) McUpdate<ClockConfig>(context, channel, ClockConfig::IoOption(true));
    McUpdate<AllCommandConfigs>(context, channel, AllCommandConfigs::IoOption(true));
    McUpdate<ControlConfig>(context, channel, ControlConfig::IoOption(true));
    McUpdate<ControlConfig2>(context, channel, ControlConfig2::IoOption(true));
  }
}

}  // namespace vey::mem
