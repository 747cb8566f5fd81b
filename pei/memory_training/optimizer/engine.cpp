#include "pei/memory_training/optimizer/engine.h"

#include <algorithm>

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/margin_target.h"
#include "pei/memory_training/margin/results.h"
#include "pei/memory_training/optimizer/comp_balance.h"
#include "pei/memory_training/optimizer/eye_probe.h"
#include "pei/memory_training/optimizer/io_power.h"

namespace vey::mem {
namespace {

constexpr i32 CompCodeGuard = 3;  // a code with its offset stays this far from the ends of its range
constexpr u8 WideWindow = 7;
constexpr u8 RxEqualizationRowLength = 4;

// --- What kind of setting a code is

constexpr bool IsOneOf(OptSettingCode code, auto... codes) { return ((code == codes) || ...); }

constexpr bool IsCoarseDrive(OptSettingCode code) { return IsOneOf(code, OptDriveCoarseLow, OptDriveCoarseHigh); }
constexpr bool IsCompOffset(OptSettingCode code) {
  return IsOneOf(code, OptDriveOffsets, OptDataSlewOffset, OptCompOffset2, OptOdtOffsets) || IsCoarseDrive(code);
}
constexpr bool IsOfCommandBus(OptSettingCode code) { return IsOneOf(code, OptCmdSlew, OptCmdDrive, OptCmdControl30); }
constexpr bool NeedsCompCycle(OptSettingCode code) { return IsCompOffset(code) || IsOfCommandBus(code); }
constexpr bool IsPerChannel(OptSettingCode code) {
  return IsOneOf(code, OptDramRttNomWr, OptDramRttWr, OptDramDrive) || IsOfCommandBus(code);
}
constexpr bool CostsReadPower(OptSettingCode code) {
  return IsOneOf(code, OptOdtOffsets, OptRxEqualization, OptRxControl6C, OptRxControl70, OptDramDrive);
}

// --- The grid

// The coarse drives shrink the guard, for themselves and for the setting after them.
SettingRange KeepCompCodeInRange(MemInitContext& context, OptSettingCode setting, SettingRange range, i32& guard) {
  const i32 code = ReadCompCode(context, setting, CompHalf::NearerToLimit);
  i32 maxCode = setting == OptDataSlewOffset ? 31 : 63;
  if (IsCoarseDrive(setting)) {
    maxCode /= 4;
    guard = DivideRounded(guard, 4);
  }
  range.Min = std::max<i32>(range.Min, guard - code);
  range.Max = std::max<i32>(range.Min, std::min<i32>(range.Max, maxCode - guard - code));
  return range;
}

SettingGrid MakeGrid(MemInitContext& context, const Optimization& request) {
  SettingGrid grid{.Order = request.MeasureOnly ? GridFull : request.Order};
  i32 guard = CompCodeGuard;
  const auto addAxis = [&](OptSettingCode code, SettingRange range) {
    if (IsCompOffset(code)) range = KeepCompCodeInRange(context, code, range, guard);
    grid.Axes[grid.SettingCount++] = {code, range.Min, static_cast<u8>(range.Max - range.Min + 1)};
  };
  addAxis(request.Setting, request.Range.value_or(GetSettingRange(context, request.Setting)));
  if (request.SecondSetting) addAxis(*request.SecondSetting, GetSettingRange(context, *request.SecondSetting));
  return grid;
}

// --- The test

// The variations repeat the test, so each run is shorter.
u8 ShortenedLoopExponent(const Optimization& request) {
  if (request.Variation == TestVariation::SameRankReadGaps) return request.LoopExponent - 1;
  if (request.Variation == TestVariation::AllReadGaps) return request.LoopExponent - 3;
  return request.LoopExponent;
}

TestedRanks StartTest(MemInitContext& context, const Optimization& request) {
  TestedRanks tested{.RankMask = static_cast<u8>(request.RankMask & context.Outputs.ValidRankMask),
                     .LoopExponent = ShortenedLoopExponent(request)};
  SetupBasicTest(context, request.ChannelMask, tested.LoopExponent, ErrorStop::Never);
  if (request.Variation != TestVariation::Single) context.Outputs.TestSelector.Variation = request.Variation;

  for (u8 channel : BitsOf(request.ChannelMask & context.Outputs.ValidChannelMask)) {
    tested.ChannelMask |= SelectTestRanks(context, channel, tested.RankMask);
    ClearStoredOffsets(context, channel);
  }
  return tested;
}

// --- One run

class Optimizer {
 public:
  Optimizer(MemInitContext& context, const Optimization& request, const TestedRanks& tested, OptimizerSummary& summary)
      : context_(context),
        request_(request),
        tested_(tested),
        summary_(summary),
        grid_(summary.Grid),
        marginCount_(request.Margins.size()),
        pointCount_(request.MeasureOnly ? 1 : grid_.PointCount()),
        perChannel_(std::ranges::all_of(grid_.Settings(), IsPerChannel, &GridAxis::Code)),
        needsCompCycle_(std::ranges::any_of(grid_.Settings(), NeedsCompCycle, &GridAxis::Code)) {}

  void Run() {
    for (u8 row : Indexes(marginCount_)) MeasureRow(row);
    for (const Lane lane : Lanes()) ChooseFor(lane);
    for (const GridAxis& axis : grid_.Settings()) {
      if (HasSharedTarget(axis.Code) && !request_.MeasureOnly) {
        AverageChannelCompOffsets(context_, tested_.ChannelMask, sharedTargets_, axis.Code);
      }
    }
    for (u8 row : Indexes(marginCount_)) RecordChosenEyes(row);
    if (needsCompCycle_) RunCompCycle(context_);
  }

 private:
  static constexpr bool HasSharedTarget(OptSettingCode code) { return IsOneOf(code, OptCmdSlew, OptCmdDrive); }

  // Byte 0 stands for its channel where the settings are those of a channel.
  MaskRange<LaneAt> Lanes() const {
    const u32 bytes = perChannel_ ? 1 : AllBytesMask(context_);
    u32 lanes = 0;
    for (u8 channel : BitsOf(tested_.ChannelMask)) lanes |= bytes << channel * MaxBytes;
    return MaskRange<LaneAt>(lanes);
  }

  std::span<u16> Eyes(Lane lane, u8 row) { return std::span(eyes_[lane.Channel][lane.Byte][row]).first(pointCount_); }

  void Try(const GridPoint& point) {
    if (!request_.MeasureOnly) {
      for (const auto [code, value] : point.Settings()) {
        for (const Lane lane : Lanes()) SetOptimizerSetting(context_, lane, tested_.RankMask, code, value, Store::No);
      }
    }
    if (needsCompCycle_) RunCompCycle(context_);
  }

  void MeasureRow(u8 row) {
    EyeProbe probe(context_, tested_, request_.Margins[row].Code);
    for (u8 index : Indexes(pointCount_)) {
      const GridPoint point = GridIndexToSettings(grid_, index);
      if (point.Skipped) continue;
      Try(point);
      probe.Measure();
      for (const Lane lane : Lanes()) {
        Eyes(lane, row)[index] = perChannel_ ? probe.NarrowestWidth(lane.Channel) : probe.Width(lane);
      }
    }
    probe.Finish();
  }

  void FillMarginScores(Lane lane, Scores& scores) {
    const u8 rowLength = grid_.Axes[0].Size;
    for (u8 row : Indexes(marginCount_)) {
      if (grid_.IsCheckered()) FillAndErodeGrid(Eyes(lane, row), rowLength);
      std::ranges::copy(Eyes(lane, row), scores.Row(row).begin());
      if (grid_.SettingCount == 2) {
        SmoothGrid2D(scores.Row(row), rowLength, 1);
      } else if (request_.Setting == OptRxEqualization) {
        // After "off", the values count through two settings of two bits each.
        SmoothGrid2D(scores.Row(row).subspan(1), RxEqualizationRowLength, row);
      }
    }
  }

  void FillPowerScores(Lane lane, Scores& scores) {
    const u8 rank = LowestRank(context_, lane.Channel, tested_.RankMask);
    const u8 compCode = ReadCompCode(context_, grid_.Settings().back().Code);
    for (u8 index : Indexes(pointCount_)) {
      const GridPoint point = GridIndexToSettings(grid_, index);
      const IoPowerEstimate power = EstimateIoPower(context_, lane, rank, {point.Settings(), compCode});
      scores.Rows[marginCount_][index] = CostsReadPower(request_.Setting) ? power.Read : power.Write;
    }
    NormalizePowerScores(scores, marginCount_);
  }

  // A grid that is smoothed needs no window, and nor do settings whose neighbouring values are far apart.
  u8 Window() const {
    const OptSettingCode code = request_.Setting;
    if (grid_.SettingCount == 2) return 1;
    if (IsOneOf(code, OptRxEqualization, OptDramRttNomWr, OptDramRttWr, OptDramDrive, OptCmdSlew)) return 1;
    if (code == OptRxControl6C) return 3;
    return pointCount_ < WideWindow ? pointCount_ - 1 : WideWindow;
  }

  PickRules Rules() const {
    PickRules rules{.Window = Window(), .Guard = static_cast<i8>(request_.Guard)};
    if (request_.SecondSetting == OptDriveOffsets) rules.Guard *= grid_.Axes[0].Size;
    for (u8 row : Indexes(marginCount_)) {
      const auto [code, weight, capped] = request_.Margins[row];
      rules.Criteria[row] = {weight, GetMarginTarget(context_, code, TargetColumn::Good), capped};
    }
    if (request_.SavePower) {
      rules.Criteria[marginCount_].Weight = 1;
      rules.Preference = Preference::LeastPower;
      rules.PowerRow = marginCount_;
    }
    return rules;
  }

  void ChooseFor(Lane lane) {
    Scores scores{.Count = pointCount_};
    FillMarginScores(lane, scores);
    FillPowerScores(lane, scores);
    const PickResult pick = PickBestPoint(scores, Rules());

    summary_.ChosenIndex[lane.Channel][lane.Byte] = pick.Index;
    for (u8 row : Indexes(marginCount_)) {
      u16& narrowest = summary_.MinMargin[row][lane.Channel];
      narrowest = std::min(narrowest, pick.Averages[row]);
    }
    if (request_.MeasureOnly) return;

    const GridPoint chosen = GridIndexToSettings(grid_, pick.Index);
    for (const SettingValue setting : chosen.Settings()) {
      SetOptimizerSetting(context_, lane, tested_.RankMask, setting.Code, setting.Value, Store::Yes);
      if (HasSharedTarget(setting.Code)) sharedTargets_[lane.Channel] = ReadChosenTarget(context_, setting);
    }
  }

  // Later searches start from these.
  void RecordChosenEyes(u8 row) {
    const MarginCode code = request_.Margins[row].Code;
    for (const Lane lane : Lanes()) {
      const u32 half = Eyes(lane, row)[summary_.ChosenIndex[lane.Channel][lane.Byte]] / 2;
      MarginOf(context_, code, 0, lane) = {half, half};
    }
    ScaleDiagonalMargins(context_, context_.Outputs.MarginResults, code, 0);
  }

  MemInitContext& context_;
  const Optimization& request_;
  const TestedRanks& tested_;
  OptimizerSummary& summary_;
  const SettingGrid& grid_;
  const u8 marginCount_;
  const u8 pointCount_;
  const bool perChannel_;
  const bool needsCompCycle_;

  PerChannel<ChosenTarget> sharedTargets_{};
  PerChannel<PerByte<std::array<std::array<u16, MaxGridPoints>, MaxOptimizedMargins>>> eyes_{};  // widths, by point
};

}  // namespace

OptimizerSummary OptimizeSettings(MemInitContext& context, const Optimization& request) {
  OptimizerSummary summary{};
  summary.MinMargin.fill({OptimizerSummary::NotMeasured, OptimizerSummary::NotMeasured});
  if (request.Margins.empty() || request.Margins.size() > MaxOptimizedMargins) return summary;

  const TestedRanks tested = StartTest(context, request);
  if (tested.ChannelMask == 0) return summary;
  const SettingGrid grid = MakeGrid(context, request);
  if (grid.PointCount() > MaxGridPoints) return summary;

  summary.Grid = grid;
  Optimizer(context, request, tested, summary).Run();
  return summary;
}

}  // namespace vey::mem
