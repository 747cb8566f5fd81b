#include "pei/memory_training/data/margin_report.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/command/command_margins.h"
#include "pei/memory_training/margin/edge_search.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"
#include "pei/memory_training/optimizer/io_power.h"

namespace vey::mem {
namespace {

constexpr u8 LoopExponent = 17;

// A fast boot comes here with the controller already out of test mode.
void SetSequenceModeOnFastBoot(MemInitContext& context, u8 mode) {
  if (context.Inputs.BootMode != MemInitBootMode::Fast) return;
  for (u8 channel : Indexes(MaxChannels)) McWrite<SequenceConfigLow>(context, channel, SequenceConfig::Mode(mode));
}

void SetSchedulerBit23(MemInitContext& context, bool set) {
  for (u8 channel : PopulatedChannels(context))
    McUpdate<SchedulerConfig>(context, channel, SchedulerConfig::Bit23(set));
}

void MeasureDataMargins(MemInitContext& context, u8 channelMask, u8 rank) {
  MarginResultTable& table = context.Outputs.MarginResults;
  SetupBasicTest(context, channelMask, LoopExponent, ErrorStop::Never);
  for (const MarginCode code :
       {MarginRcvEnOffset, MarginReadTiming, MarginWriteTiming, MarginReadVref, MarginWriteVref, MarginWriteDqDqs}) {
    ChooseVariationFor(context, code);
    const EdgeSearch search = SearchOfRank(context, code, channelMask, rank);
    if (IsDramVref(context, code)) {
      FindMarginEdges(context, table, search);
      CombineRankMarginsScaled(context, table, code, BitAt(rank), rank);
    } else {
      FindMarginEdges2D(context, table, search, EdgePrecision::Interpolated);
    }
  }
}

MemInitStatus MeasureCommandBus(MemInitContext& context, u8 channelMask, u8 rank) {
  const u8 rankMask = BitAt(rank);
  SetupReadWriteTest(context, channelMask, LoopExponent, ErrorStop::Never);
  if (context.IsLpddr3()) {
    MeasureCommandMargins(context, channelMask, rankMask);
  } else {
    constexpr ClockSweepRange WholeClock = {-64, 64};
    CommandPiMarginSweep(
        context, {.ChannelMask = channelMask, .RankMask = rankMask, .Ranges = {WholeClock, WholeClock}, .Step = 6});
  }
  for (u8 channel : BitsOf(channelMask))
    ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, 0, {.RankMask = rankMask});
  JedecInitSequence(context);

  EdgeSearch search = SearchOfRank(context, MarginCommandVref, channelMask, rank);
  search.LimitRank = EveryRank;
  FindMarginEdges2D(context, context.Outputs.MarginResults, search, EdgePrecision::WholeSteps);
  return JedecInitSequence(context);
}

// Timings are reported low side first, voltages high side first.
void Report(MemInitContext& context, u8 channel, u8 rank) {
  const auto steps = [&](MarginCode code, Side first) {
    const Margin margin = MarginOf(context, code, rank, {channel, 0});
    return PerSide<u8>{static_cast<u8>(margin[first] / TenthsPerStep),
                       static_cast<u8>(margin[1 - first] / TenthsPerStep)};
  };
  const auto reportOnEveryBit = [&](PerByte<PerBit<BitSetting>>& bytes, PerSide<u8> margin) {
    for (u8 byte : ByteLanes(context)) {
      for (BitSetting& bit : bytes[byte]) bit = {margin[0], bit.Value, margin[1]};
    }
  };

  ChannelOutput& report = context.Channel(channel);
  const PerSide<u8> commandTiming = steps(MarginCommandTiming, LowSide);
  const PerSide<u8> commandVref = steps(MarginCommandVref, HighSide);
  report.CmdMarginReport[rank] = {commandTiming[0], commandTiming[1], commandVref[0], commandVref[1]};
  reportOnEveryBit(report.RxBitDeskew[rank], steps(MarginReadTiming, LowSide));
  reportOnEveryBit(report.TxBitDeskew[rank], steps(MarginWriteTiming, LowSide));
  reportOnEveryBit(report.RxBitOffset[rank], steps(MarginReadVref, HighSide));
  reportOnEveryBit(report.TxBitVref[rank], steps(MarginWriteVref, HighSide));
  report.RcvEnMarginReport[rank] = steps(MarginRcvEnOffset, LowSide);
  report.WriteDqDqsMarginReport[rank] = steps(MarginWriteDqDqs, LowSide);
}

}  // namespace

MemInitStatus RankMarginReportStep(MemInitContext& context) {
  SetSequenceModeOnFastBoot(context, SequenceConfig::TestMode);
  if (!context.Config().Flags.KeepSchedulerBit23) SetSchedulerBit23(context, false);
  AverageIoPower(context);

  MemInitStatus status = MemStatusSuccess;
  for (u8 rank : Indexes(MaxRanks)) {
    const u8 active = BeginRankMeasurement(context, BitAt(rank));
    if (active == 0) continue;
    MeasureDataMargins(context, active, rank);
    status = MeasureCommandBus(context, active, rank);
    for (u8 channel : BitsOf(active)) Report(context, channel, rank);
  }

  ClearCommandTrainingControl(context);
  SetSchedulerBit23(context, true);
  SetSequenceModeOnFastBoot(context, SequenceConfig::NormalMode);
  return status;
}

}  // namespace vey::mem
