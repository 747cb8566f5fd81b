#include "pei/memory_training/data/timing_steps.h"

#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_training/margin/centering.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {

MemInitStatus ReadTimingCentering1DStep(MemInitContext& context) {
  const MemInitStatus status =
      CenterParamPerByte(context, context.Outputs.ValidChannelMask, MarginReadTiming, {.ResetDeskew = true});
  DdrIoReset(context);
  return status;
}

MemInitStatus WriteTimingCentering1DStep(MemInitContext& context) {
  const RelaxedReadGaps gaps(context);
  return CenterParamPerByte(context, context.Outputs.ValidChannelMask, MarginWriteTiming, {.ResetDeskew = true});
}

MemInitStatus ReadTimingCentering2DStep(MemInitContext& context) {
  const u8 channels = context.Outputs.ValidChannelMask;
  RETURN_IF_ERROR(CenterTiming2D(context, channels, MarginReadTiming, {.ResetDeskew = true, .CenterBits = true}));
  RelaxWideBytes(context, MarginReadTiming);
  return CenterTiming2D(context, channels, MarginReadTiming, {.SeparateEdges = true, .SevenPoints = true});
}

MemInitStatus WriteTimingCentering2DStep(MemInitContext& context) {
  const u8 channels = context.Outputs.ValidChannelMask;
  RETURN_IF_ERROR(CenterTiming2D(context, channels, MarginWriteTiming, {.ResetDeskew = true, .CenterBits = true}));
  if (context.IsDdr3()) RelaxWideBytes(context, MarginWriteTiming);
  return CenterTiming2D(context, channels, MarginWriteTiming, {.SevenPoints = true});
}

}  // namespace vey::mem
