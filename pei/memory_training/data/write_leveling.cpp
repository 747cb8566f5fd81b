#include "pei/memory_training/data/write_leveling.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/dram/mode_registers.h"
#include "pei/memory_init/dram/termination.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/latch.h"
#include "pei/memory_training/data/rank_delays.h"
#include "pei/memory_training/data/write_latency.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/pass_window.h"

namespace vey::mem {
namespace {

constexpr i32 FirstDelay = TicksPerClock;
constexpr i32 DelayStep = 2;
constexpr i32 LastDelay = FirstDelay + TicksPerClock - DelayStep;
constexpr u32 ClockHigh = 16;  // samples

// The strobe delays at which the DRAM sees its clock high. The sweep covers one clock, so a run that reaches its end
// goes on at its start.
class HighPhase {
 public:
  void Record(i32 delay, bool high) {
    if (high && delay == firstRunEnd_ + DelayStep) firstRunEnd_ = delay;
    window_.Record(delay, high);
    if (high && delay == LastDelay && firstRunEnd_ >= FirstDelay) window_.Record(firstRunEnd_ + TicksPerClock, true);
  }

  i32 Start() const { return window_.Start(); }
  i32 Width() const { return window_.Width(); }

 private:
  PassWindow<-DelayStep> window_;
  i32 firstRunEnd_ = FirstDelay - DelayStep;
};

bool LevelsSlowly(const MemInitContext& context) {
  return context.IsLpddr3() || (context.IsDdr4() && context.Outputs.DataRate > 1333);
}

void WaitForFeedback(MemInitContext& context) {
  const u32 transfers = LevelsSlowly(context) ? 2048 : 1024;
  McDelay(context, TicksPerMicrosecond * DivideRoundingUp(transfers * context.Outputs.PeriodPs, 1'000'000));
}

// All ranks share the data lines on which the one being leveled answers.
void SetAllDramOutputs(MemInitContext& context, DramOutputs outputs) {
  if (context.IsDdr4()) SetDdr4Mr1(context, outputs);
  if (context.IsDdr3()) SetDdr3Mr1(context, outputs);
}

u16 StoredMr(MemInitContext& context, u8 channel, u8 rank, u8 number) {
  return context.ModeRegisters(channel, rank).Mr[number];
}

void SwitchLpddrLeveling(MemInitContext& context, u8 channel, u8 rank, bool on) {
  const u16 mr2 = With(StoredMr(context, channel, rank, LpddrMr2::Number), LpddrMr2::WriteLeveling(on));
  LpddrModeRegisterWrite(context, channel, rank, LpddrMr2::Number, mr2);
}

// No write command switches the write termination on, so another one must stand in for it.
MemInitStatus EnterLeveling(MemInitContext& context, u8 channel, u8 rank) {
  if (context.IsLpddr3()) {
    SwitchLpddrLeveling(context, channel, rank, true);
    McWrite<OdtOverride>(context, channel, OdtOverride::Override(BitAt(0)) | OdtOverride::On(BitAt(0)));
    return MemStatusSuccess;
  }
  const u8 dimm = rank / RanksPerDimm;
  const DimmOdt* odt = GetDimmOdtValues(context, channel, dimm);
  if (!odt) return MemStatusFailure;
  const u16 mr1 =
      With(StoredMr(context, channel, rank, DdrMr1::Number), DdrMr1::WriteLeveling(true) | DdrMr1::OutputsOff(false));

  if (context.IsDdr4()) {
    const u16 ohms = odt->RttWr == RttWrHighImpedance ? 0 : odt->RttWr;
    SendModeRegister(context, channel, BitAt(rank), Ddr4Mr5::Number,
                     EncodeDdr4RttPark(ohms, StoredMr(context, channel, rank, Ddr4Mr5::Number)));
    SendModeRegister(context, channel, BitAt(rank), DdrMr1::Number, mr1);
    return MemStatusSuccess;
  }
  const bool twoDimms = context.Channel(channel).PresentDimms == MaxDimms;
  const u16 ohms = twoDimms || odt->RttWr == 60 || odt->RttWr == 40 ? odt->RttWr : 120;
  SendModeRegister(context, channel, BitAt(rank), DdrMr1::Number, EncodeDdr3RttNom(ohms, mr1));
  const u8 terminating = BitAt(rank) | (twoDimms ? BitAt((1 - dimm) * RanksPerDimm) : 0);
  McWrite<OdtOverride>(context, channel, OdtOverride::Override(AllRanksMask) | OdtOverride::On(terminating));
  return MemStatusSuccess;
}

void LeaveLeveling(MemInitContext& context, u8 channel, u8 rank) {
  McWrite<OdtOverride>(context, channel, 0);
  if (context.IsLpddr3()) return SwitchLpddrLeveling(context, channel, rank, false);
  SendStoredModeRegister(context, channel, rank, DdrMr1::Number, DdrMr1::OutputsOff(true));
  if (context.IsDdr4()) SendStoredModeRegister(context, channel, rank, Ddr4Mr5::Number);
}

PerLane<HighPhase> SweepStrobes(MemInitContext& context, u8 channelMask, u8 rank) {
  const auto leveling = LaneControl::WriteLeveling(true) | LaneControl::Bit7(true) | LaneControl::LatchReceive(false) |
                        LaneControl::LatchTransmit(true) | LaneControl::LatchRank(rank);
  PerLane<HighPhase> phases;
  for (i32 delay = FirstDelay; delay <= LastDelay; delay += DelayStep) {
    for (u8 channel : BitsOf(channelMask)) {
      for (u8 byte : ByteLanes(context)) WriteWriteTimingReg(context, {channel, byte}, rank, WriteField::Dqs, delay);
      OverrideLaneControl(context, channel, leveling);
    }
    if (delay == FirstDelay) WaitForFeedback(context);
    DdrIoReset(context);
    WaitForFeedback(context);
    for (const Lane lane : PopulatedLanes(context, channelMask)) {
      phases[lane].Record(delay, LaneFeedback::Result.Get(McRead<LaneFeedback>(context, lane)) >= ClockHigh);
    }
  }
  return phases;
}

MemInitStatus PlaceStrobes(MemInitContext& context, u8 channel, u8 rank, const PerByte<HighPhase>& phases) {
  ChannelOutput& trained = context.Channel(channel);
  const bool twoBytesPerDevice = context.DimmOfRank(channel, rank).DeviceWidth == 16;
  for (u8 byte : ByteLanes(context)) {
    const i32 width = phases[byte].Width();
    if (width <= HalfClock / 2 || width >= 3 * HalfClock / 2) {
      RETURN_IF_ERROR(ApplyFailurePolicy(context, MemStatusWriteLevelingWindow));
    }
    i32 edge = phases[byte].Start();
    if (twoBytesPerDevice && byte % 2 == 1) {  // both bytes must use the same clock edge
      const i32 distance = edge - phases[byte - 1].Start();
      if (distance > HalfClock) edge -= TicksPerClock;
      if (distance < -HalfClock) edge += TicksPerClock;
    }
    trained.TxDqs[rank][byte] = edge + HalfClock;
    trained.TxDq[rank][byte] = edge + HalfClock + WriteDataAfterStrobe;
    WriteWriteTimingReg(context, {channel, byte}, rank);
  }
  LatchByteSettings(context, {channel, AllBytes}, rank, LatchSide::Transmit);
  return MemStatusSuccess;
}

MemInitStatus LevelRank(MemInitContext& context, u8 rank) {
  const u8 channelMask = ChannelsWithRanks(context, BitAt(rank));
  for (u8 channel : BitsOf(channelMask)) RETURN_IF_ERROR(EnterLeveling(context, channel, rank));
  const PerLane<HighPhase> phases = SweepStrobes(context, channelMask, rank);
  for (u8 channel : BitsOf(channelMask)) {
    LeaveLeveling(context, channel, rank);
    RETURN_IF_ERROR(PlaceStrobes(context, channel, rank, phases.Values[channel]));
  }
  for (u8 channel : BitsOf(channelMask)) RestoreLaneControl(context, channel);
  DdrIoReset(context);
  return MemStatusSuccess;
}

}  // namespace

[[clang::minsize]] MemInitStatus WriteLevelingStep(MemInitContext& context) {
  const bool useSavedMrs = std::exchange(context.Outputs.UseSavedMrs, false);
  auto receivers = LaneReceiver::SamplingMode(0b01);
  if (LevelsSlowly(context)) receivers = receivers | LaneReceiver::Bit18(true);
  for (u8 channel : PopulatedChannels(context)) OverrideReceivers(context, channel, receivers);
  McWrite<IoControl>(context, With(context.RegisterCache->IoControl, IoControl::Bit23(true)));
  SetAllDramOutputs(context, DramOutputs::Off);

  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) RETURN_IF_ERROR(LevelRank(context, rank));

  for (u8 channel : PopulatedChannels(context)) {
    RestoreLaneControl(context, channel);
    RestoreReceivers(context, channel);
  }
  McWrite<IoControl>(context, context.RegisterCache->IoControl);
  SetAllDramOutputs(context, DramOutputs::On);
  context.Outputs.UseSavedMrs = useSavedMrs;
  return WriteLevelingClockCorrection(context);
}

}  // namespace vey::mem
