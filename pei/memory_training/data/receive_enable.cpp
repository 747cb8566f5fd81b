#include "pei/memory_training/data/receive_enable.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/test_engine.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/latch.h"
#include "pei/memory_training/data/rank_delays.h"
#include "pei/memory_training/margin/centering.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/mpr_mode.h"
#include "pei/memory_training/margin/pass_window.h"

namespace vey::mem {
namespace {

constexpr u32 StrobeHigh = 32;  // samples, out of those that a lane counts in one test

// The part of the round trip that the controller has no use for, in half clocks.
i32 RoundTripSlack(const MemInitContext& context, u8 channel, u8 rank, i32 ioLatency) {
  const ChannelOutput& trained = context.Channel(channel);
  const u8 usable = trained.RoundTrip[rank] - (context.IsLpddr3() ? 1 : 4);
  return usable - static_cast<i32>(trained.IoLatencyOffset) - ioLatency;
}

// One rank on one channel.
class Gate {
 public:
  Gate(MemInitContext& context, u8 channel, u8 rank) : context_(context), channel_(channel), rank_(rank) {}

  u16 BytesSeeingHigh(u32 feedbackMask) const {
    u16 high = 0;
    for (u8 byte : ByteLanes(context_)) {
      if ((McRead<LaneFeedback>(context_, {channel_, byte}) & feedbackMask) >= StrobeHigh) high |= BitAt(byte);
    }
    return high;
  }

  // Moves the bytes that still see the strobe high one clock earlier, and leaves the others where they are. The
  // latencies do what they can; once the round trip has no slack left, the PIs must.
  MemInitStatus StepBack(u16 high) {
    if (high == 0) return MemStatusSuccess;
    const u16 low = AllBytesMask(context_) & ~high;
    const i32 slack = RoundTripSlack(context_, channel_, rank_, Trained().IoLatency[rank_]);
    const i32 byLatency = slack < 2 || slack > 5 ? 2 : slack == 5 ? 1 : 0;
    if (byLatency > 0 && low == 0) AddRoundTrip(-byLatency);
    if (byLatency > 0 && low != 0) {
      AddIoLatency(byLatency);
      RETURN_IF_ERROR(RaisePis(low, byLatency * HalfClock));
    }
    if (byLatency < 2) RETURN_IF_ERROR(LowerPis(high, TicksPerClock - byLatency * HalfClock));
    if (byLatency < 2 || low != 0) Latch();
    return MemStatusSuccess;
  }

  // Leaves the moment of the gate as it is.
  void AddLatencyHeadroom() {
    const i32 steps = std::min(MaxIoLatency + 1 - Trained().IoLatency[rank_], 5);
    AddRoundTrip(steps);
    AddIoLatency(steps);
  }

  // From the middle of the preamble's clock to just before the first rising edge, with room to step up to it.
  MemInitStatus ApproachFirstEdge() {
    AddIoLatency(-1);
    if (std::ranges::max(Pis()) + HalfClock <= MaxLaneDelay) return MemStatusSuccess;
    if (std::ranges::min(Pis()) < HalfClock) RETURN_IF_ERROR(OutOfRange());
    ShiftRankReceiveEnable(context_, channel_, rank_, -HalfClock);
    AddIoLatency(-1);
    return MemStatusSuccess;
  }

  // Returns the bytes that have not seen the edge yet.
  u16 StepTowardsEdge(u16 searching) {
    for (u8 byte : BitsOf(searching)) {
      if (McRead<LaneFeedback>(context_, {channel_, byte}) >= StrobeHigh) {
        searching &= ~BitAt(byte);
      } else {
        SetPi(byte, Pis()[byte] + 1);
      }
    }
    Latch();
    return searching;
  }

  // The strobe is high for half of each clock.
  MemInitStatus CenterInHighPhase(const auto& windows) {
    for (u8 byte : ByteLanes(context_)) {
      const i32 width = windows[byte].Width();
      if (width < HalfClock / 2 || width > 3 * HalfClock / 2) RETURN_IF_ERROR(OutOfRange());
      SetPi(byte, windows[byte].Center());
    }
    Latch();
    return MemStatusSuccess;
  }

 private:
  ChannelOutput& Trained() const { return context_.Channel(channel_); }
  std::span<i16> Pis() const {
    return std::span(Trained().ReceiveEnable[rank_]).first(context_.Outputs.BytesPerChannel);
  }
  MemInitStatus OutOfRange() const { return ApplyFailurePolicy(context_, MemStatusReceiveEnableWidth); }
  void Latch() const { LatchByteSettings(context_, {channel_, AllBytes}, rank_, LatchSide::Receive); }

  void SetPi(u8 byte, i32 pi) {
    Pis()[byte] = pi;
    WriteReadTimingReg(context_, {channel_, byte}, rank_);
  }

  void AddRoundTrip(i32 steps) {
    Trained().RoundTrip[rank_] += steps;
    ProgramRoundTrip(context_, channel_);
  }

  void AddIoLatency(i32 steps) {
    Trained().IoLatency[rank_] += steps;
    ProgramIoLatency(context_, channel_);
  }

  MemInitStatus RaisePis(u16 bytes, i32 ticks) {
    for (u8 byte : BitsOf(bytes)) {
      if (Pis()[byte] + ticks <= MaxLaneDelay) {
        SetPi(byte, Pis()[byte] + ticks);
      } else {
        RETURN_IF_ERROR(OutOfRange());
      }
    }
    return MemStatusSuccess;
  }

  // A PI that stops a little short still samples the same half of the clock.
  MemInitStatus LowerPis(u16 bytes, i32 ticks) {
    constexpr i32 Tolerance = 28;
    for (u8 byte : BitsOf(bytes)) {
      if (Pis()[byte] + Tolerance >= ticks) {
        SetPi(byte, std::max(Pis()[byte] - ticks, 0));
      } else {
        RETURN_IF_ERROR(OutOfRange());
      }
    }
    return MemStatusSuccess;
  }

  MemInitContext& context_;
  const u8 channel_;
  const u8 rank_;
};

// One rank on all channels that have it.
class RankTraining {
 public:
  RankTraining(MemInitContext& context, u8 rank)
      : context_(context), rank_(rank), channelMask_(SelectTestRanksOfBothChannels(context, BitAt(rank))) {}

  MemInitStatus Run() {
    if (context_.IsDdr4()) EnterPreambleTraining();
    RETURN_IF_ERROR(FindHighPhase());
    RETURN_IF_ERROR(FindPreamble());
    for (u8 channel : Channels()) GateOf(channel).AddLatencyHeadroom();
    for (u8 channel : Channels()) RETURN_IF_ERROR(GateOf(channel).ApproachFirstEdge());
    RETURN_IF_ERROR(FindFirstEdge());
    for (u8 channel : Channels()) ShiftRankReceiveEnable(context_, channel, rank_, -HalfClock);
    if (context_.IsDdr4()) LeavePreambleTraining();
    return MemStatusSuccess;
  }

 private:
  MaskRange<BitPosition> Channels() const { return BitsOf(channelMask_); }
  Gate GateOf(u8 channel) const { return {context_, channel, rank_}; }
  void SampleStrobes() const { RunMarginTest(context_, channelMask_, {.Reset = IoResetOverride::SamplingMode}); }

  // An idle DDR4 strobe is high, unless the DRAM is told to hold it low for this.
  void EnterPreambleTraining() const {
    for (u8 channel : Channels()) {
      SendStoredModeRegister(context_, channel, rank_, Ddr4Mr3::Number, Ddr4Mr3::Mpr(true));
      SendStoredModeRegister(context_, channel, rank_, Ddr4Mr4::Number, Ddr4Mr4::ReadPreambleTraining(true));
      AnnounceMprMode(context_, channel, true);
    }
  }

  void LeavePreambleTraining() const {
    for (u8 channel : Channels()) {
      AnnounceMprMode(context_, channel, false);
      SendStoredModeRegister(context_, channel, rank_, Ddr4Mr4::Number);
      SendStoredModeRegister(context_, channel, rank_, Ddr4Mr3::Number);
    }
  }

  // The latencies start so late that the gate opens somewhere in a long burst.
  MemInitStatus FindHighPhase() const {
    constexpr i32 Step = 8;
    const i32 first = context_.IsDdr4() && context_.Outputs.DataRate >= 1867 ? 0 : TicksPerClock;
    PerChannel<PerByte<PassWindow<-Step>>> windows{};
    for (i32 pi = first; pi < first + TicksPerClock + HalfClock; pi += Step) {
      for (u8 channel : Channels()) WriteRankReadTiming(context_, channel, rank_, ReadField::ReceiveEnable, pi);
      SampleStrobes();
      for (u8 channel : Channels()) {
        const u16 high = GateOf(channel).BytesSeeingHigh(~0u);
        for (u8 byte : ByteLanes(context_)) windows[channel][byte].Record(pi, HasBit(high, byte));
      }
    }
    for (u8 channel : Channels()) RETURN_IF_ERROR(GateOf(channel).CenterInHighPhase(windows[channel]));
    return MemStatusSuccess;
  }

  // Goes back clock by clock until the high phases run out. A strobe that is stuck high has no end.
  MemInitStatus FindPreamble() const {
    constexpr int MaxRounds = 128;
    for (int round = 0; round < MaxRounds; ++round) {
      SampleStrobes();
      PerChannel<u16> high{};
      for (u8 channel : Channels()) high[channel] = GateOf(channel).BytesSeeingHigh(LaneFeedback::Result.Mask);
      if (high == PerChannel<u16>{}) return MemStatusSuccess;
      for (u8 channel : Channels()) RETURN_IF_ERROR(GateOf(channel).StepBack(high[channel]));
    }
    return MemStatusReceiveEnableWidth;
  }

  MemInitStatus FindFirstEdge() const {
    PerChannel<u16> searching{};
    for (u8 channel : Channels()) searching[channel] = AllBytesMask(context_);
    for (int round = 0; round < HalfClock; ++round) {
      SampleStrobes();
      for (u8 channel : Channels()) searching[channel] = GateOf(channel).StepTowardsEdge(searching[channel]);
      if (searching == PerChannel<u16>{}) return MemStatusSuccess;
    }
    return ApplyFailurePolicy(context_, MemStatusReceiveEnableWidth);
  }

  MemInitContext& context_;
  const u8 rank_;
  const u8 channelMask_;
};

void StartWithLateGates(MemInitContext& context, u8 channel) {
  ChannelOutput& trained = context.Channel(channel);
  const u8 ioLatency = context.Outputs.DataRate == 1067 ? 3 : 4;
  trained.IoLatencyOffset = 21;
  trained.IoLatency.fill(ioLatency);
  trained.RoundTrip.fill(ioLatency + 31 + 2 * context.Timings(channel).Cl);
  ProgramIoLatency(context, channel);
  ProgramRoundTrip(context, channel);
}

// It may be outside the register's range.
i32 BestIoLatency(const MemInitContext& context, u8 channel, u8 rank) {
  constexpr i32 MiddlePi = 320;
  constexpr i32 LowestPi = HalfClock;
  constexpr i32 HighestPi = MaxLaneDelay - HalfClock;
  const ChannelOutput& trained = context.Channel(channel);
  const auto pis = std::ranges::minmax(std::span(trained.ReceiveEnable[rank]).first(context.Outputs.BytesPerChannel));
  const i32 low = pis.min - HalfClock * trained.IoLatency[rank];  // with no IO latency at all, like high
  const i32 high = pis.max - HalfClock * trained.IoLatency[rank];

  i32 latency = DivideRounded(MiddlePi - (low + high) / 2, HalfClock);
  const i8 missingSlack = static_cast<i8>(4 - RoundTripSlack(context, channel, rank, latency));
  if (missingSlack > 0) latency -= missingSlack;
  if (const i32 pi = low + HalfClock * latency; pi < LowestPi) latency += DivideRoundingUp(LowestPi - pi, HalfClock);
  if (const i32 pi = high + HalfClock * latency; pi > HighestPi) latency -= DivideRoundingUp(pi - HighestPi, HalfClock);
  return latency;
}

}  // namespace

[[clang::minsize]] MemInitStatus TrainReceiveEnable(MemInitContext& context) {
  SetupTestSequence(context, context.Outputs.ValidChannelMask,
                    {.Kind = SequenceKind::ReadOnly,
                     .Bursts = 8,
                     .LoopExponent = 9,
                     .Addresses = ReceiveEnableAddresses,
                     .Window = {.Rate = 32, .LastEntry = 9},
                     .Wait = 4});
  PerChannel<u64> bankMaps{};
  for (u8 channel : PopulatedChannels(context)) {
    OverrideReceivers(context, channel, LaneReceiver::SamplingModeHigh(true));
    OverrideLaneControl(context, channel, LaneControl::ReceiveEnableTraining(true) | LaneControl::SamplingMode(true));
    StartWithLateGates(context, channel);
    if (context.IsDdr4()) bankMaps[channel] = MapBanksForMpr(context, channel);
  }

  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) RETURN_IF_ERROR(RankTraining(context, rank).Run());

  for (u8 channel : PopulatedChannels(context)) {
    RestoreLaneControl(context, channel);
    RestoreReceivers(context, channel);
    if (context.IsDdr4()) McWrite<BankMap>(context, channel, bankMaps[channel]);
  }
  DdrIoResetWithOverrides(context, IoResetOverride::SamplingMode);
  for (u8 channel : PopulatedChannels(context)) RETURN_IF_ERROR(NormalizeIoLatency(context, channel));
  return MemStatusSuccess;
}

MemInitStatus NormalizeIoLatency(MemInitContext& context, u8 channel) {
  if (!IsChannelPopulated(context, channel)) return MemStatusBadParameter;
  for (u8 rank : RanksOf(context, channel)) {
    const i32 best = BestIoLatency(context, channel, rank);
    if (best < 0 || best > MaxIoLatency) continue;
    const u8 old = std::exchange(context.Channel(channel).IoLatency[rank], best);
    ShiftRankReceiveEnable(context, channel, rank, HalfClock * (best - old));
  }
  ProgramIoLatency(context, channel);
  context.ChannelCache(channel).IoLatency = McRead<IoLatencyConfig>(context, channel);
  return MemStatusSuccess;
}

MemInitStatus RecenterReceiveEnable(MemInitContext& context) {
  return CenterParamPerByte(context, context.Outputs.ValidChannelMask, MarginReceiveEnable, {.LoopExponent = 17});
}

}  // namespace vey::mem
