#include "pei/memory_init/controller/finalize.h"

#include <algorithm>

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/io_options.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/receive_path.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/thermal.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/map/address_list.h"
#include "pei/memory_init/map/decode_registers.h"
#include "pei/memory_init/map/gdxc.h"
#include "pei/memory_init/map/memory_map.h"
#include "pei/memory_init/spd/spd_processing.h"
#include "pei/memory_init/step_gate.h"

namespace vey::mem {
namespace {

// The policy's values are those of the register field.
enum PowerDownMode : u8 { NoPowerDown = 0, Active = 1, Precharge = 2, PrechargeDllOff = 6, Automatic = 0xFF };

constexpr u32 FirstPassDoneCommand = 0x122;
constexpr u32 DimmPowerLimitCommands[] = {0x20, 0x120};

// The PCU has no way to refuse these that memory init could act on.
void TellPcode(const MemInitContext& context, u32 command, u32 value) {
  const auto write = context.Host().HostMailboxWrite;
  u32 status = 0;
  if (write != nullptr) write(MemInitHostCalls::PcodeMailbox, command, value, &status);
}

// --- Power-down

u8 ChosenPowerDownMode(const MemInitContext& context) {
  switch (const u8 requested = context.Config().PowerDownMode) {
    case Active:
    case PrechargeDllOff: return requested;
    case Automatic: return context.Inputs.MobileCpu && !context.IsLpddr3() ? PrechargeDllOff : Precharge;
    default: return NoPowerDown;
  }
}

void ProgramPowerDownControl(MemInitContext& context, u8 mode) {
  const u8 requested = context.Config().PowerDownIdleTime;
  const u8 idleClocks = requested != 0 ? requested : context.Inputs.MobileCpu ? 64 : 128;
  McWrite<PowerDownControl>(context, AllChannels,
                            PowerDownControl::IdleClocks(idleClocks) | PowerDownControl::Mode(mode));
}

// Returns the engine's channels to ordinary traffic.
MemInitStatus ReleaseTestEngine(MemInitContext& context) {
  for (u8 channel : Indexes(MaxChannels)) {
    McWrite<SequenceConfigLow>(context, channel, SequenceConfig::Mode(SequenceConfig::NormalMode));
  }
  return Deadline(context).WaitForClear<PowerState>(PowerState::Busy) ? MemStatusSuccess : MemStatusFailure;
}

// For a resume in two passes. The overrides hold only while the trigger acts.
MemInitStatus ReleaseTestEngineAndTrigger(MemInitContext& context) {
  using Options = SchedulerOptions2;
  const u32 options = McRead<Options>(context, 0);
  McWrite<Options>(context, AllChannels, With(options, Options::Bit0(true) | Options::Bit7(true)));
  PerChannel<u32> devices{};
  for (u8 channel : Indexes(MaxChannels)) {
    devices[channel] = McRead<DeviceConfig>(context, channel);
    McWrite<DeviceConfig>(context, channel, With(devices[channel], DeviceConfig::Field8(0)));
  }
  RETURN_IF_ERROR(ReleaseTestEngine(context));

  const MemInitStatus status = TriggerAfterChannelsIdle(context);
  McWrite<Options>(context, AllChannels, options);
  for (u8 channel : Indexes(MaxChannels)) McWrite<DeviceConfig>(context, channel, devices[channel]);
  return status;
}

// --- The data path

void EnableScramblingAndEcc(MemInitContext& context, u8 channel) {
  const MemoryFlags flags = context.Config().Flags;
  if (flags.Scramble) {
    McWrite<Scrambler>(context, channel,
                       Scrambler::Enable(true) | Scrambler::Seed(context.Random32()) | Scrambler::Field17(0x1F));
  }
  if (!flags.KeepSchedulerBit23) McUpdate<SchedulerConfig>(context, channel, SchedulerConfig::Bit23(false));
  if (context.Outputs.EccEnabled) {
    McUpdate<IntraChannelDecode>(context, channel, IntraChannelDecode::Ecc(IntraChannelDecode::EccOn));
  }
}

// Turnaround training, where it ran, has set the receive windows already.
void SettleReceivePath(MemInitContext& context) {
  if (!context.Config().TrainingEnables.Turnaround || context.IsLpddr3()) UpdateByteReceiveTiming(context);
  if (context.IsLpddr3()) {
    for (u8 channel : PopulatedChannels(context)) {
      u32& control = context.ChannelCache(channel).LaneControl;
      control = With(control, LaneControl::LongPipeline(true));
      McWrite<LaneControl>(context, {channel, AllBytes}, control);
    }
  }
  UpdateByteStrobeTiming(context);
}

void SetPipelineDepths(MemInitContext& context, u8 channel) {
  constexpr i32 Shallowest = 17;
  constexpr i32 Deepest = LaneReceiver::PipelineDepth.Max;
  constexpr i32 TicksPerStage = 64;
  RegisterCache::Channel& cache = context.ChannelCache(channel);

  i32 latest = 0;
  for (u8 rank : RanksOf(context, channel)) {
    for (u8 byte : ByteLanes(context)) {
      latest = std::max(latest, context.Channel(channel).ReceiveEnable[rank][byte] / TicksPerStage);
    }
  }
  const i32 forLatestStrobe = Shallowest + latest + LaneReceivePath::Bit31.IsSet(cache.LaneReceivePath[0]);

  for (u8 byte : ByteLanes(context)) {
    const u32 path = cache.LaneReceivePath[byte];
    u32& receiver = cache.LaneReceiver[byte];
    const i32 windowEnd = LaneReceivePath::DelayA.GetSigned(path) + LaneReceivePath::DurationA.Get(path) + 14;
    const i32 depth = LaneControl::LongPipeline.IsSet(cache.LaneControl)
                          ? std::max<i32>(LaneReceiver::PipelineDepth.Get(receiver), forLatestStrobe)
                          : std::max(windowEnd, Shallowest);
    receiver = With(receiver, LaneReceiver::PipelineDepth(std::min(depth, Deepest)));
    McWrite<LaneReceiver>(context, {channel, byte}, receiver);
  }
}

// --- The hand-over between passes

// Writes `state` with the request set, and leaves in it the last reading.
MemInitStatus Request(MemInitContext& context, const Deadline& deadline, u32& state, auto request) {
  McWrite<ControllerState>(context, With(state, request(true)));
  const bool done = deadline.WaitUntil([&] { return !request.IsSet(state = McRead<ControllerState>(context)); });
  return done ? MemStatusSuccess : MemStatusTimeout;
}

MemInitStatus FirstPassHandoff(MemInitContext& context) {
  const Deadline deadline(context);
  u32 state = McRead<ControllerState>(context);
  RETURN_IF_ERROR(Request(context, deadline, state, ControllerState::FirstPassRequest));
  RETURN_IF_ERROR(Request(context, deadline, state, ControllerState::SecondPassRequest));
  TellPcode(context, FirstPassDoneCommand, 0);
  return MemStatusSuccess;
}

}  // namespace

[[clang::minsize]] MemInitStatus McFinalizeStep(MemInitContext& context) {
  CheckStepSkip(context, MemCheckpointBeforeFinalize);
  FixLpddr3MakerIds(context);
  SetIoOptionBits(context);
  u32& ioControl = context.RegisterCache->IoControl;
  ioControl = With(ioControl, IoControl::Bit23(false));
  McWrite<IoControl>(context, ioControl);
  for (u8 channel : PopulatedChannels(context)) EnableScramblingAndEcc(context, channel);
  RETURN_IF_ERROR(PowerStateRestoreStep(context));

  SettleReceivePath(context);
  for (u8 channel : PopulatedChannels(context)) SetPipelineDepths(context, channel);
  ProgramGdxcLatencies(context);
  CompletePmControlRequest(context);

  CheckStepSkip(context, MemCheckpointBeforeEnergy);
  if (!context.Config().Flags.UserEnergyValues) ComputeDimmEnergyValues(context);
  SelectAddressList(context);
  return MemStatusSuccess;
}

MemInitStatus PowerStateRestoreStep(MemInitContext& context) {
  const MemInitBootMode mode = context.Inputs.BootMode;
  const bool resumingTwoPasses = context.Config().TwoPassMode == TwoPassMode::Both &&
                                 (mode == MemInitBootMode::Warm || mode == MemInitBootMode::S3);
  RETURN_IF_ERROR(resumingTwoPasses ? ReleaseTestEngineAndTrigger(context) : ReleaseTestEngine(context));
  ProgramPowerDownControl(context, ChosenPowerDownMode(context));
  return MemStatusSuccess;
}

MemInitStatus DualPassTransitionStep(MemInitContext& context) {
  u32 state = McRead<ControllerState>(context);
  const Deadline deadline(context);
  if (context.RegisterCache->Pass == 1) return Request(context, deadline, state, ControllerState::SecondPassRequest);

  ProgramPowerDownControl(context, NoPowerDown);
  state = With(state, ControllerState::Bit3(true));
  RETURN_IF_ERROR(Request(context, deadline, state, ControllerState::FirstPassRequest));
  return Deadline(context).WaitForSet<PowerState>(PowerState::Busy) ? MemStatusSuccess : MemStatusTimeout;
}

MemInitStatus DimmPowerLimitStep(MemInitContext& context) {
  const MemoryConfig& config = context.Config();
  if (context.IsFirstOfTwoPasses() || config.DimmPowerLimitEnable != 1) return MemStatusSuccess;
  const u32 dimms = context.Channel(0).PresentDimms + context.Channel(1).PresentDimms;
  for (usize index : Indexes(std::size(DimmPowerLimitCommands))) {
    const u16 thousandths = dimms * context.VddMv() * config.DimmPowerFactors[index] / 1000;
    TellPcode(context, DimmPowerLimitCommands[index], thousandths * 256 / 1000);
  }
  return MemStatusSuccess;
}

MemInitStatus NormalModeStep(MemInitContext& context) {
  if (context.IsFirstOfTwoPasses()) return MemStatusSuccess;
  if (context.Config().TwoPassMode == TwoPassMode::FirstOnly) RETURN_IF_ERROR(FirstPassHandoff(context));

  using R = ControllerState;
  ProgramAddressList(context);
  McUpdate<R>(context, R::Bit0(true) | R::Bit3(true) | R::NormalMode(true));
  LockMemoryMap(context);
  if (!Deadline(context).WaitForSet<R>(R::NormalModeAccepted)) return MemStatusFailure;

  McWrite<CompCycle>(context, CompCycle::Field1(CompCycle::UsualField1));
  McWrite<InitCompleted>(context, 1);
  return MemStatusSuccess;
}

}  // namespace vey::mem
