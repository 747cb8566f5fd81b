/*
 * Resets the DRAM, loads its mode registers and calibrates it, for DDR3, DDR4 and LPDDR3.
 * JedecInitSequence readies the controller and then takes the DDR or the LPDDR3 path; on LPDDR3
 * the mode registers wait until LpddrCaTrained is set. Two flags in Outputs steer repeated runs:
 * JedecInitDone shortens the DDR reset and skips the one-time ODT setup, and UseSavedMrs chooses
 * stored register values over computed ones. Lpddr3WriteLatencySetBStep can run the whole sequence
 * again with other write latencies.
 */
#include "pei/memory_init/dram/jedec_init.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/channel_timing.h"
#include "pei/memory_init/controller/group_registers.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/state_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/command_registers.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/memory_clock.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/dram/mode_registers.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/initial_vref.h"
#include "pei/memory_init/setters/param_offset.h"

namespace vey::mem {
namespace {

// While the sequence runs, every ODT pin is held low.
void HoldOdtLow(MemInitContext& context, bool hold) {
  McWrite<OdtOverride>(context, AllChannels, OdtOverride::Override(hold ? AllRanksMask : 0));
}

void HoldCkeLow(MemInitContext& context) {
  McWrite<CkeControl>(context, AllChannels, CkeControl::Override(AllRanksMask));
}

// Changes only the level and relies on the override that HoldCkeLow has set before. Ranks outside
// ValidRankMask stay low.
void RaiseCke(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    McUpdate<CkeControl>(context, channel, CkeControl::Level(context.Channel(channel).ValidRankMask));
  }
}

// --- DDR3 and DDR4

void DdrResetSequence(MemInitContext& context) {
  enum : u32 { Asserted, Released };
  const auto driveReset = [&](u32 level) { context.Host().HostDramResetControl(context.Inputs.PciExpressBase, level); };

  driveReset(Released);
  HoldCkeLow(context);
  driveReset(Asserted);
  // The 200 us of reset count from stable power, so the time that SetDimmVoltage returns is added
  // on top. Once JedecInitDone is set the power is already up, and a pulse of 1 us will do.
  u32 powerUpUs = 200;
  if (context.VddMv() != 0 && !context.Outputs.VddLocked) powerUpUs += SetDimmVoltage(context, context.VddMv());
  McDelay(context, (context.Outputs.JedecInitDone ? 1 : powerUpUs) * TicksPerMicrosecond);
  driveReset(Released);

  // CKE has to stay low for 500 us after the reset is released, so RaiseCke must not move above
  // this wait.
  McDelay(context, 500 * TicksPerMicrosecond);
  McUpdate<ControllerState>(context, ControllerState::Bit22(true));
  McDelay(context, 1);
  RaiseCke(context);
  McDelay(context, TicksPerMicrosecond);
}

// MR2, MR3, MR1, MR0 is the order that DDR3 requires after a reset, with the long calibration
// last. DDR4 has its own fixed order in InitDdr4.
MemInitStatus InitDdr3(MemInitContext& context) {
  RETURN_IF_ERROR(SetDdr3Mr2(context));
  RETURN_IF_ERROR(SetDdr3Mr3(context));
  RETURN_IF_ERROR(SetDdr3Mr1(context, DramOutputs::On));
  RETURN_IF_ERROR(SetDdr3Mr0(context));
  return IssueZqCalibration(context, BothChannelsMask, ZqKind::Initial);
}

MemInitStatus InitDdr4(MemInitContext& context) {
  RETURN_IF_ERROR(SetDdr4Mr3(context));
  RETURN_IF_ERROR(SetDdr4Mr6(context, context.Outputs.JedecInitDone ? VrefTrainingBit::Keep : VrefTrainingBit::Clear));
  RETURN_IF_ERROR(SetDdr4Mr5(context));
  RETURN_IF_ERROR(SetDdr4Mr4(context));
  RETURN_IF_ERROR(SetDdr4Mr2(context));
  RETURN_IF_ERROR(SetDdr4Mr1(context, DramOutputs::On));
  RETURN_IF_ERROR(SetDdr4Mr0(context));
  RETURN_IF_ERROR(IssueZqCalibration(context, BothChannelsMask, ZqKind::Initial));

  // Without saved registers there is no trained VrefDQ to bring back, so the ranks get the initial
  // level.
  if (!context.Outputs.UseSavedMrs) {
    InitDramVrefAllRanks(context);
    return MemStatusSuccess;
  }
  // The reset has lost VrefDQ: first each rank gets its level back, then each device its own.
  RETURN_IF_ERROR(SetParamOffset(context, MarginWriteVref, 0, AllLanes));
  return SetParamOffset(context, MarginWriteVref, 0, AllLanes, {.Devices = AllDevices});
}

MemInitStatus InitDdr(MemInitContext& context) {
  DdrResetSequence(context);
  RETURN_IF_ERROR(context.IsDdr4() ? InitDdr4(context) : InitDdr3(context));
  HoldOdtLow(context, false);

  // Only the first run that gets this far goes on to ControlRanks. After a failed one the flag is
  // still false, so the next run waits out the full reset time again.
  if (std::exchange(context.Outputs.JedecInitDone, true)) return MemStatusSuccess;
  const bool terminated = context.Inputs.OptionPair[context.IsDdr4() ? 1 : 0];
  for (u8 channel : PopulatedChannels(context)) {
    const u32 ranks = McRead<ControlRanks>(context, channel);
    // Without termination both ODT pins of the channel are turned off; with it, the value just
    // read goes back unchanged.
    McWrite<ControlRanks>(context, channel, terminated ? ranks : With(ranks, ControlRanks::OdtOff(0b11)));
  }
  return MemStatusSuccess;
}

// --- LPDDR3

struct LpddrSpeed {
  u16 MaxDataRate;
  u8 Latencies;  // the code in MR2
  u8 SetBCwl;
};
// Must stay in ascending order, because LpddrSpeedOf takes the first entry that is not below the
// data rate: 1600 gives code 0xA and a Cwl of 10, while 1867 gives 0xC and 12.
constexpr LpddrSpeed LpddrSpeeds[] = {{1333, 0x8, 9}, {1600, 0xA, 10}, {1867, 0xC, 12}, {2133, 0xE, 14}};

// The fastest for a rate above them all.
const LpddrSpeed& LpddrSpeedOf(const MemInitContext& context) {
  for (const LpddrSpeed& speed : LpddrSpeeds) {
    if (context.Outputs.DataRate <= speed.MaxDataRate) return speed;
  }
  return *std::rbegin(LpddrSpeeds);
}

// Borrows the queue of the mode register commands: the raw command word is split into the command,
// bank and address that a QueuedCommand takes, with the same address for both DIMMs.
MemInitStatus PrechargeAllBanks(MemInitContext& context, u8 channel, u8 rank) {
  constexpr u16 PrechargeAll = 0b11011;
  const QueuedCommandWord word = UnpackCommandWord(PrechargeAll, 0);
  const u16 address = word.Address;
  return IssueModeRegisterCommand(
      context, channel, BitAt(rank),
      {static_cast<DramCommand>(word.Command), static_cast<u8>(word.Bank), {address, address}});
}

// LPDDR3 has no reset pin.
MemInitStatus Lpddr3ResetSequence(MemInitContext& context) {
  constexpr u8 ResetRegister = 63;
  constexpr u8 ResetValue = 0xFC;

  HoldCkeLow(context);
  McUpdate<ControllerState>(context, ControllerState::Bit3(false) | ControllerState::Bit22(true));
  McDelay(context, 1);
  RaiseCke(context);
  McDelay(context, 200 * TicksPerMicrosecond);

  const bool guarded = context.Inputs.BootMode != MemInitBootMode::Fast;
  for (auto [channel, rank] : PopulatedRanks(context)) {
    // An ordinary command needs a trained command bus, so resets before that training go without
    // the precharge.
    if (context.Outputs.LpddrCaTrained) {
      RETURN_IF_ERROR(PrechargeAllBanks(context, channel, rank));
      McDelay(context, TicksPerMicrosecond);
    }
    RETURN_IF_ERROR(LpddrModeRegisterWrite(context, channel, rank, ResetRegister, ResetValue,
                                           {.DuringInit = true, .Guarded = guarded}));
  }
  // The devices initialise themselves after the reset write and need up to 10 us for it. One wait
  // after the loop serves all ranks.
  McDelay(context, 10 * TicksPerMicrosecond);
  return MemStatusSuccess;
}

// Before command bus training this ends with the reset, and Lpddr3ModeRegisterInit has to be
// called once the bus is trained.
MemInitStatus InitLpddr3(MemInitContext& context) {
  RETURN_IF_ERROR(Lpddr3ResetSequence(context));
  if (context.Outputs.LpddrCaTrained) RETURN_IF_ERROR(Lpddr3ModeRegisterInit(context));
  HoldOdtLow(context, false);
  return MemStatusSuccess;
}

void ComputeLpddrModeRegisters(MemInitContext& context, u8 channel, u8 rank) {
  constexpr u8 Burst8Recovery12 = 0x43;
  constexpr u8 Drive34Ohms = 1;
  const bool odtInPowerDown = context.Outputs.HighSpeedMobile && HasRank(context, channel, 1);

  RankModeRegisters& registers = context.ModeRegisters(channel, rank);
  // The write recovery of 12 is coded across two registers: this value holds the low bits and
  // LongWriteRecovery in MR2 the top one. Change them together.
  registers.Mr[LpddrMr1::Number] = Burst8Recovery12;
  registers.Mr[LpddrMr2::Number] = LpddrMr2::Latencies(LpddrSpeedOf(context).Latencies) |
                                   LpddrMr2::LongWriteRecovery(true) | LpddrMr2::SetB(context.Outputs.WriteLatencySetB);
  registers.Mr[LpddrMr3::Number] = LpddrMr3::Drive(Drive34Ohms);
  registers.Mr[RankModeRegisters::LpddrMr11Slot] = LpddrMr11::OdtInPowerDown(odtInPowerDown);
}

MemInitStatus SendLpddrModeRegisters(MemInitContext& context, u8 channel, u8 rank) {
  for (u8 number : {LpddrMr2::Number, LpddrMr1::Number, LpddrMr3::Number, LpddrMr11::Number}) {
    // MR11 is stored in a slot below its own number; MR1 to MR3 sit at theirs.
    const u8 slot = std::min(number, RankModeRegisters::LpddrMr11Slot);
    RETURN_IF_ERROR(
        LpddrModeRegisterWrite(context, channel, rank, number, context.ModeRegisters(channel, rank).Mr[slot]));
  }
  return MemStatusSuccess;
}

// A rank that does not answer offers nothing.
bool AllDevicesOfferSetB(MemInitContext& context) {
  bool offered = true;
  for (auto [channel, rank] : PopulatedRanks(context)) {
    for (u8 mr0 : LpddrModeRegisterRead(context, channel, rank, LpddrMr0::Number).value_or(LpddrReadout{})) {
      offered &= LpddrMr0::SetBSupported.IsSet(mr0);
    }
  }
  return offered;
}

// The flag is set first because the rerun computes MR2 from it. Controller and DRAM must agree on
// the write latency, so a changed Cwl is programmed and the DRAM is then reset to take the new
// registers. At a data rate of 1600 Cwl becomes 10; when the populated channels have that already,
// no reset follows.
MemInitStatus SwitchToSetB(MemInitContext& context) {
  context.Outputs.WriteLatencySetB = true;
  const u16 cwl = LpddrSpeedOf(context).SetBCwl;
  bool changed = false;
  for (u8 channel : PopulatedChannels(context)) {
    changed |= context.Timings(channel).Cwl != cwl;
    context.Timings(channel).Cwl = cwl;
  }
  if (!changed) return MemStatusSuccess;
  ProgramChannelTimings(context);
  return JedecInitSequence(context);
}

MemInitStatus PrepareController(MemInitContext& context) {
  RETURN_IF_ERROR(DdrIoReset(context));
  RETURN_IF_ERROR(WaitMcReady(context));
  HoldOdtLow(context, true);
  return MemStatusSuccess;
}

}  // namespace

MemInitStatus JedecInitSequence(MemInitContext& context) {
  MemInitStatus status = PrepareController(context);
  // LPDDR3 has no values to save until Lpddr3ModeRegisterInit has run.
  if (context.IsLpddr3()) return IsError(status) ? status : InitLpddr3(context);
  if (!IsError(status)) status = InitDdr(context);
  context.Outputs.UseSavedMrs = true;
  return status;
}

[[clang::minsize]] MemInitStatus ComputeModeRegisters(MemInitContext& context) {
  if (!context.IsLpddr3()) return ComputeDdrModeRegisters(context);
  for (auto [channel, rank] : PopulatedRanks(context)) ComputeLpddrModeRegisters(context, channel, rank);
  return MemStatusSuccess;
}

MemInitStatus Lpddr3ModeRegisterInit(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  RETURN_IF_ERROR(IssueZqCalibration(context, BothChannelsMask, ZqKind::Initial));
  // LpddrSpeedOf falls back to its last entry, so a rate above 2133 is caught only by this
  // comparison.
  if (outputs.DataRate > LpddrSpeedOf(context).MaxDataRate) return MemStatusFrequency;

  for (u8 channel : PopulatedChannels(context)) {
    for (u8 rank : RanksOf(context, channel)) {
      if (!outputs.UseSavedMrs) ComputeLpddrModeRegisters(context, channel, rank);
      RETURN_IF_ERROR(SendLpddrModeRegisters(context, channel, rank));
    }
    // Only the fastest parts use an ODT pin, and then only the first.
    if (!outputs.JedecInitDone)
      McUpdate<ControlRanks>(context, channel, ControlRanks::OdtOff(outputs.HighSpeedMobile ? 0b10 : 0b11));
  }
  // Both flags change only after the last rank, so the loop treats all ranks alike, and a failed
  // send leaves the flags as they were.
  outputs.JedecInitDone = true;
  outputs.UseSavedMrs = true;
  return MemStatusSuccess;
}

MemInitStatus Lpddr3WriteLatencySetBStep(MemInitContext& context) {
  MemInitOutputs& outputs = context.Outputs;
  if (outputs.SetBChecked) return MemStatusSuccess;

  // Stored registers would lack the set B bit, so the rerun has to compute them afresh. That rerun
  // can set the flag itself, which is why the old value is put back below.
  const bool useSavedMrs = std::exchange(outputs.UseSavedMrs, false);
  const bool wanted = AllDevicesOfferSetB(context) && context.Config().Flags2.WriteLatencySetB;
  const MemInitStatus status = wanted ? SwitchToSetB(context) : MemStatusSuccess;
  // Set after a failure too, so the step does its work once at most.
  outputs.SetBChecked = true;
  outputs.UseSavedMrs = useSavedMrs;
  return status;
}

}  // namespace vey::mem
