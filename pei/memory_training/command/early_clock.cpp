/*
 * Finds the clock phase of each rank on DDR3 and hands LPDDR3 over to CA training. The sweep moves
 * the clocks of all ranks through one full clock; at each phase the DRAM is initialised again and
 * each rank's multi-purpose register is read at a series of read timings. The offsets at which it
 * read back go into one RankSweep per channel and rank, and the middle of the widest run becomes
 * the rank's clock PI. The test engine has no loop limit here, so each read starts and stops it by
 * hand.
 */
#include "pei/memory_training/command/early_clock.h"

#include "base/result.h"
#include "pei/memory_init/controller/group_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/command/ca_training.h"
#include "pei/memory_training/command/passing_runs.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/mpr_mode.h"

namespace vey::mem {
namespace {

constexpr i32 PiStep = 2;
// One step further, at 128, the phase is that of PI 0 again; PassingRuns::WrapAround relies on
// this.
constexpr i32 LastPi = 126;
constexpr i32 MinWindow = 17;  // a narrower one is not trusted
constexpr u8 DefaultPi = 64;

constexpr i32 FirstReadOffset = -32;
constexpr i32 ReadOffsetStep = 8;
// The search runs from -32 to 24, so this value is never an offset that was found.
constexpr i32 NeverPassed = 32;

// A read eye that jumps this much later from one PI to the next belongs to another clock.
constexpr i32 MaxReadOffsetJump = 16;

struct RankSweep {
  PassingRuns Runs;
  i32 PreviousOffset = NeverPassed;

  void Add(i32 pi, i32 readOffset) {
    // Only a jump to a later offset is refused. Going from 0 to 24 makes this point a failure, yet
    // 24 is remembered, so another 24 at the next PI passes. A drop, such as from NeverPassed to
    // -32, is accepted.
    const bool passed = readOffset != NeverPassed && readOffset - PreviousOffset <= MaxReadOffsetJump;
    PreviousOffset = readOffset;
    if (pi == 0) {
      // Starts the runs afresh, so PI 0 has to be the first point added.
      Runs = PassingRuns(0, PiStep, passed);
    } else if (passed) {
      Runs.AddPass(pi);
      // When every point passed, the run already covers the whole circle, and wrapping would count
      // it twice.
      if (pi == LastPi && !Runs.AllPassed()) Runs.WrapAround();
    }
  }
};

// Adds the lanes that return the pattern to `goodBytes`.
void ReadMprPattern(MemInitContext& context, u8 channels, PerChannel<u16>& goodBytes) {
  for (u8 channel : BitsOf(channels)) {
    OverrideReceivers(context, channel, LaneReceiver::SamplingMode(0b11));
    OverrideLaneControl(context, channel, LaneControl::MprTraining(true) | LaneControl::SamplingMode(true));
  }
  DdrIoReset(context);
  McWrite<TestControl>(context, TestControl::Start(true) | TestControl::ClearErrors(true));
  McDelay(context, 2);
  DdrIoReset(context);
  McDelay(context, 2);
  // The loop count of 0 keeps the test running, so it is this write that ends it, before the
  // feedback is read.
  McWrite<TestControl>(context, TestControl::Stop(true));

  for (const Lane lane : PopulatedLanes(context, channels)) {
    // Bits are only added, so `goodBytes` gathers the lanes that passed in any call so far.
    if (McRead<LaneFeedback>(context, lane) == 1) goodBytes[lane.Channel] |= BitAt(lane.Byte);
  }
  for (u8 channel : BitsOf(channels)) {
    RestoreReceivers(context, channel);
    DdrIoReset(context);
    RestoreLaneControl(context, channel);
  }
}

// The read timing is not trained yet, so it is searched. Returns the offset by which every lane had passed once.
PerChannel<i32> FindPassingReadOffsets(MemInitContext& context, u8 channels) {
  PerChannel<i32> offsets = {NeverPassed, NeverPassed};
  PerChannel<u16> goodBytes{};
  u8 searching = channels;
  for (i32 offset = FirstReadOffset; offset < NeverPassed && searching != 0; offset += ReadOffsetStep) {
    SetParamOffset(context, MarginReadTiming, offset, AllLanes, {.Latch = LatchRank::TestStart});
    ReadMprPattern(context, channels, goodBytes);
    for (u8 channel : BitsOf(searching)) {
      // The lanes need not pass at the same offset. If one passes at -16 and the rest first pass
      // at 0, the channel gets 0. A channel that is done keeps its offset while the other is still
      // searched.
      if (goodBytes[channel] != AllBytesMask(context)) continue;
      offsets[channel] = offset;
      searching &= ~BitAt(channel);
    }
  }
  return offsets;
}

PerChannel<i32> TestRank(MemInitContext& context, u8 rank) {
  u8 channels = 0;
  for (u8 channel : Indexes(MaxChannels)) {
    if (SelectTestRanks(context, channel, MaskOf(rank)) == 0) continue;
    channels |= BitAt(channel);
    SendModeRegister(context, channel, MaskOf(rank), DdrMr3::Number, DdrMr3::Mpr(true));
    AnnounceMprMode(context, channel, true);
  }
  const PerChannel<i32> offsets = FindPassingReadOffsets(context, channels);
  // The mode register itself is not written back here; a JedecInitSequence follows at the next
  // clock phase or at the end of the training.
  for (u8 channel : BitsOf(channels)) AnnounceMprMode(context, channel, false);
  return offsets;
}

PerChannel<PerRank<RankSweep>> SweepClocks(MemInitContext& context) {
  PerChannel<PerRank<RankSweep>> sweeps;
  for (i32 pi = 0; pi <= LastPi; pi += PiStep) {
    u32 allRanks = 0;
    for (u8 rank : Indexes(MaxRanks)) allRanks |= ClockPi::Rank[rank](pi);
    McWrite<BothChannelsClockPi>(context, allRanks);
    // Commands may have been misread at the previous phase, so the DRAM is brought to a known
    // state before this one is judged.
    JedecInitSequence(context);

    for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
      const PerChannel<i32> offsets = TestRank(context, rank);
      for (u8 channel : BitsOf(ChannelsWithRanks(context, MaskOf(rank))))
        sweeps[channel][rank].Add(pi, offsets[channel]);
    }
  }
  return sweeps;
}

MemInitStatus CenterClocks(MemInitContext& context, u8 channel, const PerRank<RankSweep>& sweeps) {
  u32 pis = 0;
  for (u8 rank : RanksOf(context, channel)) {
    const Run window = sweeps[rank].Runs.Best();
    // A width of 0 means that no two neighbouring PIs passed. The channel's clock register is then
    // not written.
    if (window.Width() == 0) return MemStatusEmptyWindow;
    // A run that wraps ends beyond one clock: 110 to 158 has its centre at 134, which is PI 6 with
    // 128 ticks to the clock. Widths are even here, so 18 is the smallest that is used.
    const u8 pi = window.Width() >= MinWindow ? window.Centre() % TicksPerClock : DefaultPi;
    context.Channel(channel).ClockPi[rank] = pi;
    pis |= ClockPi::Rank[rank](pi);
  }
  McWrite<ClockPi>(context, channel, pis);
  ClearStoredOffsets(context, channel);
  return MemStatusSuccess;
}

}  // namespace

[[clang::minsize]] MemInitStatus EarlyClockTraining(MemInitContext& context) {
  if (context.IsLpddr3()) return RunCaTraining(context);

  for (u8 channel : PopulatedChannels(context)) ClearStoredOffsets(context, channel);
  SetupCommandTest(context, context.Outputs.ValidChannelMask);
  for (u8 channel : Indexes(MaxChannels)) McWrite<LoopCount>(context, channel, 0);  // runs until it is stopped

  const auto sweeps = SweepClocks(context);
  for (u8 channel : PopulatedChannels(context)) RETURN_IF_ERROR(CenterClocks(context, channel, sweeps[channel]));

  // The search leaves the read timing at the last offset it tried, which would otherwise stay in
  // force for later steps.
  SetParamOffset(context, MarginReadTiming, 0, AllLanes, {.Latch = LatchRank::TestCurrent});
  return JedecInitSequence(context);
}

}  // namespace vey::mem
