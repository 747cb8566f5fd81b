#include "pei/memory_init/controller/io_control.h"

#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/waits.h"

namespace vey::mem {
namespace {

constexpr u32 PmRequestIdleTime = 0x200;

MemInitStatus ResetWithoutSampling(MemInitContext& context) {
  PerChannel<u32> kept{};
  for (u8 channel : PopulatedChannels(context)) {
    kept[channel] = McRead<LaneControl>(context, {channel, 0});
    McWrite<LaneControl>(context, {channel, AllBytes}, With(kept[channel], LaneControl::SamplingMode(false)));
  }
  const MemInitStatus status = DdrIoReset(context);
  for (u8 channel : PopulatedChannels(context)) McWrite<LaneControl>(context, {channel, AllBytes}, kept[channel]);
  return status;
}

MemInitStatus ResetWithoutTerminationOffset(MemInitContext& context) {
  PerChannel<PerByte<u32>> kept44{};
  PerChannel<PerByte<u32>> keptOffsets{};
  for (const Lane lane : PopulatedLanes(context)) {
    const u32 old44 = kept44[lane.Channel][lane.Byte] = McRead<Lane44>(context, lane);
    McWrite<Lane44>(context, lane, With(old44, Lane44::ClearedInIoReset(0)));
    const u32 offsets = keptOffsets[lane.Channel][lane.Byte] = McRead<LaneCompOffset>(context, lane);
    McWrite<LaneCompOffset>(context, lane, With(offsets, LaneCompOffset::OdtUp(0)));
  }
  const u32 control = context.RegisterCache->IoControl;
  const u32 overridden = With(control, IoControl::Bit5(true) | IoControl::Bit23(true));
  McWrite<IoControl>(context, overridden);

  const MemInitStatus status = DdrIoReset(context);

  for (const Lane lane : PopulatedLanes(context)) {
    McWrite<Lane44>(context, lane, kept44[lane.Channel][lane.Byte]);
    McWrite<LaneCompOffset>(context, lane, keptOffsets[lane.Channel][lane.Byte]);
  }
  McWrite<IoControl>(context, overridden);
  McWrite<IoControl>(context, control);
  return status;
}

}  // namespace

MemInitStatus RunCompCycle(MemInitContext& context) {
  McUpdate<CompCycle>(context, CompCycle::Start(true));
  if (!Deadline(context).WaitForClear<CompCycle>(CompCycle::Start)) return MemStatusFailure;
  McDelay(context, 10 * TicksPerMicrosecond);
  return MemStatusSuccess;
}

MemInitStatus IssuePmControlRequest(MemInitContext& context) {
  const Deadline deadline(context);
  McWrite<PmControl>(context, PmControl::IdleTime(PmRequestIdleTime));
  return deadline.WaitForClear<PowerState>(PowerState::Busy) ? MemStatusSuccess : MemStatusFailure;
}

void CompletePmControlRequest(MemInitContext& context) {
  McWrite<PmControl>(context, PmControl::IdleTime(PmRequestIdleTime) | PmControl::Release(true));
  McDelay(context, TicksPerMicrosecond);
}

MemInitStatus DdrIoReset(MemInitContext& context) {
  const Deadline deadline(context);
  McUpdate<ControllerState>(context, ControllerState::IoReset(true));
  const bool done = deadline.WaitForClear<ControllerState>(ControllerState::IoReset);
  McDelay(context, 60 * TicksPerMicrosecond);
  return done ? MemStatusSuccess : MemStatusTimeout;
}

MemInitStatus DdrIoResetWithOverrides(MemInitContext& context, IoResetOverride mode) {
  switch (mode) {
    case IoResetOverride::Termination: return ResetWithoutTerminationOffset(context);
    case IoResetOverride::SamplingMode: return ResetWithoutSampling(context);
    default: return DdrIoReset(context);
  }
}

u32 SetDimmVoltage(MemInitContext& context, u32 requestedMv) {
  const u32 nominalMv = context.IsDdr3() ? 1350 : 1200;
  if (context.Host().HostGetDimmVoltage(&context, nominalMv) != requestedMv) {
    context.Host().HostSetDimmVoltage(&context, nominalMv, requestedMv);
  }
  context.Outputs.VddLocked = true;
  return context.Config().VddSettleTimeUs;
}

}  // namespace vey::mem
