#include "pei/memory_init/dram/memory_clock.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/setters/ddr_frequency.h"
#include "pei/memory_init/spd/frequency.h"

namespace vey::mem {
namespace {

struct ControllerStatus : McRegister<0x5084> {
  static constexpr Bit<16> Ready{};
};

constexpr u8 MinRatio = 3;

MemInitStatus LockClock(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  McWrite<ClockRequest>(context, ClockRequest::Busy(true) | ClockRequest::OddRatio(outputs.OddRatio) |
                                     ClockRequest::RefClk100(outputs.RefClk != ReferenceClock::Mhz133) |
                                     ClockRequest::RatioPlus16(outputs.Ratio >= 16) |
                                     ClockRequest::Ratio(outputs.Ratio));
  if (!Deadline(context).WaitForClear<ClockRequest>(ClockRequest::Busy)) return MemStatusFrequency;

  const DdrFrequency locked = ReadDdrFrequency(context);
  outputs.DataRate = locked.DataRate;
  if (locked.Ratio != outputs.Ratio) return MemStatusFrequency;
  RETURN_IF_ERROR(WaitMcReady(context));
  McDelay(context, 10 * TicksPerMicrosecond);
  return MemStatusSuccess;
}

// The first pass left the controller running; the second needs it back in its training state.
MemInitStatus ReturnToTrainingState(MemInitContext& context) {
  const u32 options = McRead<SchedulerOptions>(context, 0);
  McWrite<SchedulerOptions>(context, AllChannels, With(options, SchedulerOptions::Bit31(true)));
  McUpdate<ControllerState>(context, ControllerState::Bit3(false));
  RETURN_IF_ERROR(IssuePmControlRequest(context));
  McWrite<SchedulerOptions>(context, AllChannels, With(options, SchedulerOptions::Bit31(false)));
  for (u8 channel : Indexes(MaxChannels)) {
    McWrite<SequenceConfigLow>(context, channel, SequenceConfig::Mode(SequenceConfig::TestMode));
  }
  DdrIoReset(context);
  return MemStatusSuccess;
}

MemInitStatus ChangeClockBetweenPasses(MemInitContext& context) {
  const u32 options = McRead<ControllerOptions>(context);
  McWrite<ControllerOptions>(context, With(options, ControllerOptions::Bit30(true)));
  RETURN_IF_ERROR(LockClock(context));
  McWrite<ControllerOptions>(context, With(options, ControllerOptions::Bit30(false)));
  return ReturnToTrainingState(context);
}

}  // namespace

u8 ChooseRatio(const MemInitContext& context) {
  const MemoryConfig& config = context.Config();
  if (config.Profile == MemoryProfile::UserDefined && config.RatioSelect != 0) return config.RatioSelect;
  return DataRateToRatio(context, context.Outputs.DataRate, context.Outputs.RefClk);
}

MemInitStatus SetMemoryFrequency(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  if (const DdrFrequency running = ReadDdrFrequency(context); running.DataRate != 0 && !context.IsSecondOfTwoPasses()) {
    outputs.DataRate = running.DataRate;
    outputs.Tck = running.Tck;
    outputs.RefClk = running.RefClk;
    outputs.Ratio = running.Ratio;
    return MemStatusSuccess;
  }

  if (context.Inputs.BootMode == MemInitBootMode::Cold) outputs.Ratio = ChooseRatio(context);
  if (outputs.Ratio < MinRatio || outputs.Ratio > (outputs.ExtendedRatios ? 31 : 15)) return MemStatusFrequency;
  return context.IsSecondOfTwoPasses() ? ChangeClockBetweenPasses(context) : LockClock(context);
}

MemInitStatus WaitMcReady(MemInitContext& context) {
  return Deadline(context).WaitForSet<ControllerStatus>(ControllerStatus::Ready) ? MemStatusSuccess : MemStatusTimeout;
}

}  // namespace vey::mem
