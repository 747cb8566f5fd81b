#include "pei/memory_training/data/read_mpr.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/data/rank_delays.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/mpr_mode.h"
#include "pei/memory_training/margin/pass_window.h"

namespace vey::mem {
namespace {

constexpr u32 PatternSeen = 1;

// What DDR4 changes for the time of the training.
struct Saved {
  PerChannel<u64> BankMaps;
  u32 SchedulerOptions;
};

Saved Prepare(MemInitContext& context) {
  Saved saved{};
  for (u8 channel : PopulatedChannels(context)) {
    for (u8 rank : RanksOf(context, channel)) {
      WriteRankReadTiming(context, channel, rank, ReadField::BothStrobes, MiddleReadStrobe);
    }
    ClearStoredOffsets(context, channel);
    saved.SchedulerOptions = McRead<SchedulerOptions>(context, channel);
    if (context.IsDdr4()) saved.BankMaps[channel] = MapBanksForMpr(context, channel);
  }
  if (context.IsDdr4()) {
    McWrite<SchedulerOptions>(context, AllChannels, With(saved.SchedulerOptions, SchedulerOptions::Bit6(true)));
  }
  SetupCommandTest(context, context.Outputs.ValidChannelMask);
  for (u8 channel : Indexes(MaxChannels)) McWrite<LoopCount>(context, channel, 0);  // run until stopped
  return saved;
}

void Restore(MemInitContext& context, const Saved& saved) {
  if (!context.IsDdr4()) return;
  McWrite<SchedulerOptions>(context, AllChannels, With(saved.SchedulerOptions, SchedulerOptions::Bit6(false)));
  for (u8 channel : PopulatedChannels(context)) McWrite<BankMap>(context, channel, saved.BankMaps[channel]);
}

// LPDDR3 has no such mode: its pattern is in registers that are simply read.
void SwitchDramMpr(MemInitContext& context, u8 channel, u8 rank, bool on) {
  if (!context.IsLpddr3()) SendStoredModeRegister(context, channel, rank, DdrMr3::Number, DdrMr3::Mpr(on));
}

void ReadPatternBriefly(MemInitContext& context, u8 channelMask) {
  const auto sampling = context.IsLpddr3() ? LaneControl::LongPipeline(true) : LaneControl::SamplingMode(true);
  for (u8 channel : BitsOf(channelMask)) {
    OverrideReceivers(context, channel, LaneReceiver::SamplingMode(0b11) | LaneReceiver::LpddrMode(0));
    OverrideLaneControl(context, channel, sampling | LaneControl::MprTraining(true) | LaneControl::Bit29(false));
  }
  DdrIoReset(context);
  McWrite<TestControl>(context, TestControl::Start(true));
  McDelay(context, 2);
  DdrIoReset(context);  // forgets what the receivers saw before the pattern came
  McDelay(context, 2);
  McWrite<TestControl>(context, TestControl::Stop(true));
}

PerLane<PassWindow<>> SweepReadTiming(MemInitContext& context, u8 channelMask) {
  const i32 reach = MaxOffset(context, MarginReadTiming);
  PerLane<PassWindow<>> windows;
  for (i32 offset = -reach; offset <= reach; ++offset) {
    SetParamOffset(context, MarginReadTiming, offset, AllLanes, {.Latch = LatchRank::TestStart});
    ReadPatternBriefly(context, channelMask);
    for (const Lane lane : PopulatedLanes(context, channelMask)) {
      windows[lane].Record(offset, McRead<LaneFeedback>(context, lane) == PatternSeen);
    }
    for (u8 channel : BitsOf(channelMask)) {
      RestoreReceivers(context, channel);
      RestoreLaneControl(context, channel);
    }
    DdrIoReset(context);
  }
  return windows;
}

// Returns whether every byte has a window.
bool TrainRank(MemInitContext& context, u8 rank) {
  u8 channelMask = 0;
  for (u8 channel : Indexes(MaxChannels)) {
    if (SelectTestRanks(context, channel, BitAt(rank)) == 0) continue;
    channelMask |= BitAt(channel);
    SwitchDramMpr(context, channel, rank, true);
    AnnounceMprMode(context, channel, true);
  }
  const PerLane<PassWindow<>> windows = SweepReadTiming(context, channelMask);

  for (u8 channel : BitsOf(channelMask)) {
    AnnounceMprMode(context, channel, false);
    SwitchDramMpr(context, channel, rank, false);
  }
  bool allFound = true;
  for (const Lane lane : PopulatedLanes(context, channelMask)) {
    const PassWindow window = windows[lane].OrNowhere();
    allFound &= window.Width() > 0;
    ChannelOutput& trained = context.Channel(lane.Channel);
    trained.RxDqsP[rank][lane.Byte] = trained.RxDqsN[rank][lane.Byte] = MiddleReadStrobe + window.Center();
    MarginOf(context, MarginReadTiming, rank, lane) = window.DistancesFrom(window.Center());
  }
  return allFound;
}

}  // namespace

MemInitStatus ReadMprTraining(MemInitContext& context) {
  const Saved saved = Prepare(context);
  bool allFound = true;
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) allFound &= TrainRank(context, rank);
  Restore(context, saved);
  if (!allFound) return MemStatusEmptyWindow;

  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    for (u8 channel : BitsOf(ChannelsWithRanks(context, BitAt(rank)))) WriteRankReadTiming(context, channel, rank);
  }
  SetParamOffset(context, MarginReadTiming, 0, AllLanes, {.Latch = LatchRank::TestCurrent});
  return DdrIoReset(context);
}

MemInitStatus ReadMprTrainingStep(MemInitContext& context) { return ReadMprTraining(context); }

}  // namespace vey::mem
