#include "pei/memory_training/optimizer/dram_termination.h"

#include "base/result.h"
#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/setters/initial_vref.h"
#include "pei/memory_training/margin/margin_target.h"
#include "pei/memory_training/optimizer/engine.h"
#include "pei/memory_training/optimizer/recentering.h"
#include "pei/memory_training/optimizer/termination_candidates.h"

namespace vey::mem {
namespace {

// The margins by which candidates are judged. A write termination leaves the reads alone.
constexpr MarginCode JudgedMargins[] = {MarginReadVref, MarginReadTiming, MarginWriteVref, MarginWriteTiming};
constexpr u8 MarginsPerSide = 2;

// Where a candidate's record keeps the summary of a processor setting fitted to it.
constexpr u8 MapSettingToSlot(OptSettingCode code) {
  switch (code) {
    case OptDriveOffsets:
    case OptPairTxEqDrive: return 1;
    case OptRxEqualization: return 2;
    case OptTxEqualization: return 3;
    case OptOdtOffsets: return 4;
    default: return 0;
  }
}

// The processor's termination is fitted for the reads, its equalization and drive for the writes.
constexpr u8 ReadSlot = MapSettingToSlot(OptOdtOffsets);
constexpr u8 WriteSlot = MapSettingToSlot(OptPairTxEqDrive);

// How one candidate did, with the processor's side fitted to it.
struct OptimizerResultRecord {
  std::array<OptimizerSummary, 5> Summaries;  // by slot

  u16 Margin(u8 judged, u8 channel) const {
    return Summaries[judged < MarginsPerSide ? ReadSlot : WriteSlot].MinMargin[judged % MarginsPerSide][channel];
  }
};

// How many rows of drive to add for safety.
u8 DriveGuard(const MemInitContext& context) {
  if (context.Inputs.DesktopCpu) return 0;
  return context.Inputs.VddqLimitMv <= 900 || context.Outputs.DataRate <= 1600 ? 1 : 3;
}

// One sweep of one DIMM slot's candidates.
class TerminationSweep {
 public:
  TerminationSweep(MemInitContext& context, u8 dimm, OptSettingCode code)
      : context_(context),
        candidates_(context, dimm, code),
        rankMask_(RankMaskOf(dimm) & context.Outputs.ValidRankMask),
        channelMask_(ChannelsWithRanks(context, rankMask_)),
        firstJudged_(code == OptDramRttWr ? MarginsPerSide : 0),
        dramOnly_(context.Inputs.DesktopCpu || HasTwoDimmsInAChannel(context)) {}

  void Run() {
    TryCandidates();
    for (u8 channel : BitsOf(channelMask_)) {
      if (tried_[channel] != 0) ApplyResultRecord(channel, PickCandidate(channel));
    }
    RecenterWriteVref();
    if (context_.IsDdr4()) CenterParamPerByte(context_, context_.Outputs.ValidChannelMask, MarginReadVref);
  }

 private:
  auto Judged() const { return std::views::iota(firstJudged_, u8{std::size(JudgedMargins)}); }

  // A channel stops at the first candidate that gives it enough margin.
  void TryCandidates() {
    u8 searching = channelMask_;
    for (u8 index = 0; index < candidates_.Count() && searching != 0; ++index) {
      for (u8 channel : BitsOf(searching)) {
        candidates_.Apply(context_, channel, index);
        ++tried_[channel];
      }
      RecenterWriteVref();
      OptimizeCpuUnderDramSetting(records_[index]);
      for (u8 channel : BitsOf(searching)) {
        if (MeetsTargets(records_[index], channel)) searching &= ~BitAt(channel);
      }
    }
  }

  void RecenterWriteVref() {
    if (context_.IsDdr4()) {
      InitVrefFromTermination(context_, TerminationSource::ModeRegisters);
      CenterParamPerByte(context_, context_.Outputs.ValidChannelMask, MarginWriteVref);
    } else if (IsFastLpddr3()) {
      WriteVrefCentering1DStep(context_);
    }
  }

  void OptimizeCpuUnderDramSetting(OptimizerResultRecord& record) {
    const bool desktop = context_.Inputs.DesktopCpu;
    if (firstJudged_ == 0) {
      Optimization reads = CpuTerminationOptimization(context_, /*loopExponent=*/16);
      reads.SavePower = !desktop && !(context_.IsLpddr3() && context_.Inputs.MobileCpu);
      record.Summaries[ReadSlot] = Optimize(reads);
    }
    record.Summaries[WriteSlot] = Optimize({.Setting = OptTxEqualization,
                                            .SecondSetting = OptDriveOffsets,
                                            .Order = GridCheckerEven,
                                            .Margins = WriteMargins,
                                            .SavePower = !desktop,
                                            .Guard = DriveGuard(context_),
                                            .LoopExponent = 17});
  }

  OptimizerSummary Optimize(Optimization request) {
    request.ChannelMask = channelMask_;
    request.RankMask = rankMask_;
    request.MeasureOnly = dramOnly_;
    return OptimizeSettings(context_, request);
  }

  bool MeetsTargets(const OptimizerResultRecord& record, u8 channel) const {
    const TargetColumn column = context_.Inputs.DesktopCpu ? TargetColumn::Ample : TargetColumn::Good;
    for (u8 judged : Judged()) {
      if (record.Margin(judged, channel) < GetMarginTarget(context_, JudgedMargins[judged], column)) return false;
    }
    return true;
  }

  // Not inlined, so that its scores do not lie on the stack beneath the optimizer's.
  [[gnu::noinline]] u8 PickCandidate(u8 channel) const {
    const bool desktop = context_.Inputs.DesktopCpu;
    Scores scores{.Count = tried_[channel]};
    PickRules rules{.Preference = desktop ? Preference::FirstNearBest : Preference::FirstAdequate};
    for (u8 judged : Judged()) {
      const MarginCode code = JudgedMargins[judged];
      const bool timing = code == MarginReadTiming || code == MarginWriteTiming;
      rules.Criteria[judged] = {.Weight = 1,
                                .Target = GetMarginTarget(context_, code, TargetColumn::Good),
                                .Capped = timing && desktop && candidates_.HasThreeSettings()};
      for (u8 index : Indexes(scores.Count)) scores.Rows[judged][index] = records_[index].Margin(judged, channel);
    }
    return PickBestPoint(scores, rules).Index;
  }

  void ApplyResultRecord(u8 channel, u8 index) {
    candidates_.Apply(context_, channel, index);
    if (!dramOnly_) {
      for (u8 byte : ByteLanes(context_)) {
        for (u8 slot : {ReadSlot, WriteSlot}) ApplyChoice(records_[index].Summaries[slot], {channel, byte});
      }
    }
    const bool terminationOff = index == 0;
    if (IsFastLpddr3() && terminationOff) McUpdate<SchedulerOptions>(context_, channel, SchedulerOptions::Bit12(true));
  }

  // The summary of a run that was not made has no settings.
  void ApplyChoice(const OptimizerSummary& summary, Lane lane) {
    const GridPoint point = GridIndexToSettings(summary.Grid, summary.ChosenIndex[lane.Channel][lane.Byte]);
    for (const auto [code, value] : point.Settings()) {
      SetOptimizerSetting(context_, lane, rankMask_, code, value, Store::Yes);
    }
  }

  bool IsFastLpddr3() const { return context_.IsLpddr3() && context_.Outputs.HighSpeedMobile; }

  MemInitContext& context_;
  const CandidateGrid candidates_;
  const u8 rankMask_;
  const u8 channelMask_;
  const u8 firstJudged_;
  const bool dramOnly_;  // the processor's side is only measured, and left to the later steps
  PerChannel<u8> tried_{};
  std::array<OptimizerResultRecord, MaxCandidates> records_{};
};

MemInitStatus RecenterAfter(MemInitContext& context, OptSettingCode code) {
  if (code == OptDramRttNomOther) return MemStatusSuccess;  // the sweep of Rtt_WR follows
  if (code != OptDramRttWr) RecenterReadEyes(context);
  return RecenterWriteEyes(context);
}

MemInitStatus OptimizeDimmTermination(MemInitContext& context, u8 dimm) {
  MemInitStatus status = MemStatusSuccess;
  for (OptSettingCode code : TerminationSweeps(context, dimm)) {
    TerminationSweep(context, dimm, code).Run();
    status = RecenterAfter(context, code);
  }
  return status;
}

}  // namespace

MemInitStatus DramTerminationStep(MemInitContext& context) {
  if (context.Outputs.ValidRankMask == 0) return MemStatusFailure;
  for (u8 dimm : Indexes(MaxDimms)) {
    if ((context.Outputs.ValidRankMask & RankMaskOf(dimm)) != 0)
      RETURN_IF_ERROR(OptimizeDimmTermination(context, dimm));
  }
  return MemStatusSuccess;
}

}  // namespace vey::mem
