// A new drive or termination moves the eyes. These centre them again, keeping the per-bit settings.
#pragma once

#include "pei/memory_training/data/read_vref_centering.h"
#include "pei/memory_training/data/write_vref_centering.h"
#include "pei/memory_training/margin/centering.h"

namespace vey::mem {

inline MemInitStatus RecenterReadTiming(MemInitContext& context, u8 channelMask) {
  return CenterTiming2D(context, channelMask, MarginReadTiming, {.SeparateEdges = true, .SevenPoints = true});
}

inline MemInitStatus RecenterReadEyes(MemInitContext& context) {
  PerBitDeskewCentering(context, context.Outputs.ValidChannelMask, {.ThreePoints = true});
  return RecenterReadTiming(context, context.Outputs.ValidChannelMask);
}

inline MemInitStatus RecenterWriteEyes(MemInitContext& context, u8 loopExponent = TimingCentering{}.LoopExponent) {
  WriteVrefCentering(context);
  return CenterTiming2D(context, context.Outputs.ValidChannelMask, MarginWriteTiming,
                        {.LoopExponent = loopExponent, .SevenPoints = true});
}

}  // namespace vey::mem
