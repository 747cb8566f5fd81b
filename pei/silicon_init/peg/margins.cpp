#include "pei/silicon_init/peg/margins.h"

#include <utility>

#include "pei/silicon_init/peg/error_counters.h"
#include "pei/silicon_init/peg/link_ops.h"
#include "pei/silicon_init/peg/receiver.h"

namespace vey {
namespace {

// One lane of a link, and what the link must stay at while the lane is tried.
struct LaneTrial {
  PcieLinkOps& Peg;
  const PegPortRecord& Port;
  LinkShape Shape;
  u8 Lane;

  bool IsLinkDegraded() const { return GetLinkSpeed(Port) != Shape.Speed || GetLinkWidth(Port) != Shape.Width; }

  u32 CountErrorsAtStep(int step) const {
    const u32 base = ReadErrorCounter(Port);
    SetMarginStep(Lane, step);
    return CountErrorsAfter(Port, Peg.Policy.SearchDwellUs, base);
  }

  // After each failure, `relieve` takes the strain off the lane.
  Status Recover(auto relieve) const {
    constexpr int Attempts = 3;
    constexpr u32 RestUs = 10'000;
    for (int attempt = 1;; ++attempt) {
      const Status status = RecoverLink(Peg, Port, Shape);
      if (!IsError(status)) return status;
      relieve();
      MicrosecondDelay(RestUs);
      if (attempt == Attempts) return status;
    }
  }
};

i32 WalkUp(const LaneTrial& trial, int start, u32 errors) {
  const u32 threshold = trial.Peg.Policy.SearchErrorThreshold;
  for (int step = start + 1; step <= MaxMarginStep; ++step) {
    if (trial.IsLinkDegraded()) return (step - 1) * PointsPerStep;
    const u32 passing = std::exchange(errors, trial.CountErrorsAtStep(step));
    if (errors >= threshold) return InterpolateMarginStep(threshold, errors, passing, step);
  }
  return (MaxMarginStep + 1) * PointsPerStep;
}

// Gives no score when the link breaks on the way. One that it gives is a step too low, which the next walk makes good.
std::optional<i32> WalkDown(const LaneTrial& trial, int start, u32 errors) {
  const u32 threshold = trial.Peg.Policy.SearchErrorThreshold;
  for (int step = start - 1; step >= 0; --step) {
    if (trial.IsLinkDegraded()) return std::nullopt;
    const u32 failing = std::exchange(errors, trial.CountErrorsAtStep(step));
    if (errors < threshold) return InterpolateMarginStep(threshold, failing, errors, step);
  }
  return 0;
}

std::optional<i32> WalkToEdge(const LaneTrial& trial, int start) {
  const u32 errors = trial.CountErrorsAtStep(start);
  if (errors < trial.Peg.Policy.SearchErrorThreshold) return WalkUp(trial, start, errors);
  return WalkDown(trial, start, errors);
}

int StepBelow(i32 score) { return std::max(0, score / PointsPerStep - 1); }

// Walks until three scores in a row lie within a step of each other.
Status MeasureLane(const LaneTrial& trial, int start, i32& score) {
  constexpr int MaxWalks = 30, AgreementsNeeded = 2;
  const auto relieve = [&] {
    SetMarginStep(trial.Lane, 0);
    start = 0;
  };
  score = 0;
  for (int walk = 0, agreements = 0; walk < MaxWalks && agreements < AgreementsNeeded; ++walk) {
    const std::optional<i32> edge = WalkToEdge(trial, start);
    const bool agrees = walk > 0 && edge && __builtin_abs(*edge - score) <= PointsPerStep;
    agreements = agrees ? agreements + 1 : 0;
    score = edge.value_or(score);

    if (trial.IsLinkDegraded()) SetMarginStep(trial.Lane, 0);
    start = StepBelow(score);
    RETURN_IF_ERROR(trial.Recover(relieve));
  }
  return SetMarginStep(trial.Lane, 0);
}

// Where the codes cannot move that far, the errors are counted without the offset.
bool SurvivesOffset(const LaneTrial& trial, const LaneAnalogState& state, i32 offset) {
  const SaPcieConfig& policy = trial.Peg.Policy;
  const u32 base = ReadErrorCounter(trial.Port);
  ApplyAnalogOffset(state, offset);
  return CountErrorsAfter(trial.Port, policy.OffsetCheckDwellUs, base) < policy.OffsetCheckErrorThreshold &&
         !trial.IsLinkDegraded();
}

Status CheckLaneOffset(const LaneTrial& trial, i32& score) {
  constexpr int Attempts = 3;
  constexpr i32 Offset = 170;
  auto state = ReadLaneAnalogState(trial.Lane);
  const auto restoreCodes = [&] { ApplyAnalogOffset(*state, 0); };
  for (int attempt = 0; state && attempt < Attempts && score != OffsetCheckBonus; ++attempt) {
    if (SurvivesOffset(trial, *state, Offset) && SurvivesOffset(trial, *state, -Offset)) score = OffsetCheckBonus;
    restoreCodes();
    RETURN_IF_ERROR(trial.Recover(restoreCodes));
    // A receiver that has trained again has chosen new codes.
    state = ReadLaneAnalogState(trial.Lane);
  }
  return StatusOf(state);
}

}  // namespace

u32 ScaledLog(u32 value) {
  constexpr u32 One = 100, EInThousandths = 2718;
  if (value == 0 || value == One) return 0;
  u32 whole = 0;
  for (; value >= 272; whole += One) value = value * 1000 / EInThousandths;
  // A parabola is close enough from 1 to e.
  return whole + ((11578 - 16 * value) * value - 978860) / 10000;
}

i32 InterpolateMarginStep(u32 threshold, u32 failing, u32 passing, int step) {
  const auto log = [](u32 count) { return static_cast<i32>(ScaledLog(std::min(count, 40'000u) * 100)); };
  const i32 rise = log(failing) - log(passing);
  const i32 fraction = rise != 0 ? (log(threshold) - log(passing)) * PointsPerStep / rise : 0;
  return std::max(0, (step - 1) * PointsPerStep + fraction);
}

// Neighbouring lanes are much alike, so each starts where the last one ended.
Status MeasureLaneMargins(PcieLinkOps& peg, const PegPortRecord& port, LinkShape shape, LaneScores& scores) {
  for (const u8 index : Indexes(port.ActiveLaneCount)) {
    const int start = index == 0 ? 0 : StepBelow(scores[index - 1]);
    RETURN_IF_ERROR(MeasureLane({peg, port, shape, port.Lanes[index]}, start, scores[index]));
  }
  return Status::Success;
}

Status CheckLaneOffsetMargin(PcieLinkOps& peg, const PegPortRecord& port, LinkShape shape, LaneScores& scores) {
  for (const u8 index : Indexes(port.ActiveLaneCount)) {
    RETURN_IF_ERROR(CheckLaneOffset({peg, port, shape, port.Lanes[index]}, scores[index]));
  }
  return Status::Success;
}

}  // namespace vey
