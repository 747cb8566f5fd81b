#include "pei/silicon_init/peg/preset_search.h"

#include "pei/silicon_init/me/me_init.h"
#include "pei/silicon_init/peg/equalization.h"
#include "pei/silicon_init/peg/error_counters.h"
#include "pei/silicon_init/peg/link_ops.h"
#include "pei/silicon_init/peg/margins.h"
#include "pei/silicon_init/peg/policy.h"

namespace vey {
namespace {

// The likeliest first: of two presets with the same score, the earlier wins.
constexpr u8 PresetOrder[] = {7, 8, 3, 5, 0, 1, 2, 6, 9};
constexpr usize ShortSearchCount = 4;
constexpr u32 SearchAllPresets = 1;

// What the policy asks of the search.
struct PegSearchConfig {
  const SaPcieConfig& Policy;

  // Those to try, in the order above.
  std::span<const u8> Presets() const {
    const bool tryAll = Policy.Flags.PegSearchPresets == SearchAllPresets;
    return std::span(PresetOrder).first(tryAll ? std::size(PresetOrder) : ShortSearchCount);
  }
  // Even where the saved presets are for the same endpoint.
  bool ForceSearch() const { return Policy.Flags.PegForceSearch != 0; }
  // Of the quick check of each preset.
  u16 DwellUs() const { return Policy.SearchDwellUs; }
  // Adds the margin under an offset to a wide enough one.
  bool OffsetCheck() const { return Policy.Flags.PegOffsetCheck != 0; }
};

// The offset check cannot make up for less margin than this.
constexpr i32 LeastScoreForBonus = 400;

// In function 0.
struct SearchControl : Register<0x444> {
  static constexpr Bit<13> Searching{};
};

// Whether a port is searched, and how its quick checks went.
struct PegSearchPortInfo {
  const PegPortRecord* Port;
  bool SearchPresets;
  bool QuickCheckFailed;  // with the preset that is being tried
  bool QuickCheckPassed;  // with any preset
};

// The arrays are by logical lane.
struct PegSearchPortState : PegSearchPortInfo {
  LaneScores LaneResult;  // of the latest measurement
  LaneScores Score;       // of the preset that is being tried
  LaneScores BestScore;
  PerPegLane<u8> BestPreset;
};

class PresetSearch {
 public:
  PresetSearch(PcieLinkOps& peg, const PegEqualizationHob* saved) : peg_(peg), config_{peg.Policy}, saved_(saved) {
    for (const u8 index : Indexes(peg.RecordCount)) {
      PegSearchPortState& state = states_[index];
      state.Port = &peg.Records[index];
      state.BestScore.fill(NotMeasured);
      state.BestPreset.fill(PresetOrder[0]);
    }
  }

  void RunPresetSearch();
  void SaveTo(PegEqualizationHob& hob);

 private:
  using Measurement = Status (*)(PcieLinkOps&, const PegPortRecord&, LinkShape, LaneScores&);

  std::span<PegSearchPortState> States() { return std::span(states_).first(peg_.RecordCount); }

  // Saved for this very endpoint, and no preset on its lanes that a search here could not have ended with. The
  // record's seal can be made again by whoever rewrote it, so it decides no more than a search would.
  bool IsSaved(const PegPortRecord& port) const {
    if (saved_ == nullptr || saved_->EndpointIds[port.Function] != port.EndpointId) return false;
    const auto searchable = config_.Presets();
    return std::ranges::all_of(std::span(port.Lanes).first(port.LaneCount), [&](u8 lane) {
      const u8 preset = saved_->Presets[lane];
      return preset == peg_.Policy.PegPresets.Endpoint[lane] ||
             std::ranges::find(searchable, preset) != searchable.end();
    });
  }

  void ChoosePortsToSearch();
  void SetPresetSearchState(bool searching);
  void SearchPresets();
  void QuickCheck(PegSearchPortState& state, u8 preset);
  Status MeasureMargins(Measurement measure);
  bool HasLostWidth();
  bool ScorePreset();
  void KeepWhereBetter(u8 preset);
  void ChooseFinalPresets(PegSearchPortState& state) const;
  void HoldEndpointsInReset(ResetSignal signal);
  void ApplyFinalPresets();

  PcieLinkOps& peg_;
  const PegSearchConfig config_;
  const PegEqualizationHob* saved_;
  std::array<PegSearchPortState, PegPortCount> states_{};
};

void PresetSearch::ChoosePortsToSearch() {
  bool distrustSaved = config_.ForceSearch();
  if (saved_ != nullptr) MeCheckInitStatus(distrustSaved);

  for (const PegPortRecord& port : peg_.Ports()) {
    if (GetLinkSpeed(port) < Gen3 && port.RunsGen3()) ResetEndpoint(peg_, port);
  }
  for (PegSearchPortState& state : States()) {
    const PegPortRecord& port = *state.Port;
    state.SearchPresets = GetPegEqMode(peg_.Policy, port.Function) == EqualizationMode::PresetSearch &&
                          port.RunsGen3() && (distrustSaved || !IsSaved(port));
  }
}

// The bit acts on all lanes, so it is left alone when some of them belong to a port that did not answer.
void PresetSearch::SetPresetSearchState(bool searching) {
  const Bifurcation bifurcation = ReadBifurcation();
  const auto hasLanes = [&](u8 function) { return LanesOfPort(bifurcation, function) != 0; };
  if (std::ranges::count_if(Indexes(PegPortCount), hasLanes) != peg_.RecordCount) return;
  PegPci.Update<SearchControl>(SearchControl::Searching(searching));
}

// A preset that makes errors with no strain at all is not worth measuring.
void PresetSearch::QuickCheck(PegSearchPortState& state, u8 preset) {
  const PegPortRecord& port = *state.Port;
  ApplyPresetToAllLanes(port, preset);
  WaitForLinkTrained(port);
  RecoverLink(peg_, port, {Gen3, GetLinkWidth(port)});
  const bool passed =
      GetLinkSpeed(port) >= Gen3 && CountErrorsAfter(port, config_.DwellUs(), ReadErrorCounter(port)) == 0;
  state.QuickCheckFailed = !passed;
  state.QuickCheckPassed |= passed;
}

// A port that fails does not keep the others from being measured. The status is that of the first to fail.
Status PresetSearch::MeasureMargins(Measurement measure) {
  Status first = Status::Success;
  for (PegSearchPortState& state : States()) {
    state.LaneResult.fill(NotMeasured);
    if (!state.SearchPresets || state.QuickCheckFailed) continue;
    const Status status = measure(peg_, *state.Port, {Gen3, GetLinkWidth(*state.Port)}, state.LaneResult);
    if (!IsError(first)) first = status;
  }
  return first;
}

bool PresetSearch::HasLostWidth() {
  return std::ranges::any_of(peg_.Ports(), [](const auto& port) { return GetLinkWidth(port) < port.LinkWidth; });
}

// False when a link has lost lanes for good, and the search cannot go on.
bool PresetSearch::ScorePreset() {
  const bool measured = !IsError(MeasureMargins(MeasureLaneMargins));
  if (!measured && HasLostWidth()) return false;
  for (PegSearchPortState& state : States()) state.Score = measured ? state.LaneResult : LaneScores{};

  if (!config_.OffsetCheck()) return true;
  if (IsError(MeasureMargins(CheckLaneOffsetMargin))) return !HasLostWidth();
  for (PegSearchPortState& state : States()) {
    for (const u8 lane : Indexes(state.Port->LaneCount)) {
      const i32 bonus = state.LaneResult[lane];
      if (bonus != NotMeasured && state.Score[lane] >= LeastScoreForBonus) state.Score[lane] += bonus;
    }
  }
  return true;
}

void PresetSearch::KeepWhereBetter(u8 preset) {
  for (PegSearchPortState& state : States()) {
    for (const u8 lane : Indexes(state.Port->LaneCount)) {
      if (state.Score[lane] <= state.BestScore[lane]) continue;
      state.BestScore[lane] = state.Score[lane];
      state.BestPreset[lane] = preset;
    }
  }
}

void PresetSearch::SearchPresets() {
  OpenErrorCounters(peg_);
  SetPresetSearchState(true);
  for (const u8 preset : config_.Presets()) {
    for (PegSearchPortState& state : States()) {
      if (state.SearchPresets) QuickCheck(state, preset);
    }
    if (!ScorePreset()) {
      for (PegSearchPortState& state : States()) state.QuickCheckPassed = false;
      break;
    }
    KeepWhereBetter(preset);
  }
  SetPresetSearchState(false);
  CloseErrorCounters(peg_);
}

// Without a result of its own, a port takes what was saved for this very endpoint, or else the policy's presets.
void PresetSearch::ChooseFinalPresets(PegSearchPortState& state) const {
  const PegPortRecord& port = *state.Port;
  if (!port.RunsGen3() || state.QuickCheckPassed) return;
  const PerPegLane<u8>& presets =
      !state.SearchPresets && IsSaved(port) ? saved_->Presets : peg_.Policy.PegPresets.Endpoint;
  for (const u8 lane : Indexes(port.LaneCount)) state.BestPreset[lane] = presets[port.Lanes[lane]];
}

void PresetSearch::HoldEndpointsInReset(ResetSignal signal) {
  for (const PegPortRecord& port : peg_.Ports()) SetLinkDisable(port.Function, signal == ResetSignal::Assert);
  // The ports share one reset signal, which is driven once for each of them all the same.
  for ([[maybe_unused]] const PegPortRecord& port : peg_.Ports()) DriveEndpointReset(peg_.Policy, signal);
}

void ScatterToPhysicalLanes(const PegSearchPortState& state, PerPegLane<u8>& presets) {
  for (const u8 lane : Indexes(state.Port->LaneCount)) presets[state.Port->Lanes[lane]] = state.BestPreset[lane];
}

void PresetSearch::ApplyFinalPresets() {
  for (PegSearchPortState& state : States()) {
    ChooseFinalPresets(state);
    PerPegLane<u8> presets{};
    ScatterToPhysicalLanes(state, presets);
    ApplyLanePresets(*state.Port, presets);
  }
}

void PresetSearch::RunPresetSearch() {
  ChoosePortsToSearch();
  if (std::ranges::none_of(peg_.Ports(), &PegPortRecord::RunsGen3)) return;

  if (std::ranges::any_of(States(), &PegSearchPortState::SearchPresets)) {
    SearchPresets();
    // The endpoints have been through a lot: they start afresh with their final presets.
    HoldEndpointsInReset(ResetSignal::Assert);
    ApplyFinalPresets();
    MicrosecondDelay(EndpointResetUs);
    HoldEndpointsInReset(ResetSignal::Release);
  } else {
    ApplyFinalPresets();
  }
  std::ranges::for_each(peg_.Ports(), WaitForLinkTrained);
}

void PresetSearch::SaveTo(PegEqualizationHob& hob) {
  for (const PegSearchPortState& state : States()) {
    ScatterToPhysicalLanes(state, hob.Presets);
    hob.EndpointIds[state.Port->Function] = state.Port->EndpointId;
  }
}

}  // namespace

void PegGen3PresetSearch(PcieLinkOps& peg, PegEqualizationHob* hob) {
  PresetSearch search(peg, hob);
  search.RunPresetSearch();
  if (hob == nullptr) return;
  search.SaveTo(*hob);
  // Not under a forced search: a platform that answers with a new boot would then never get past it.
  if (auto* status = FindHobData<SaStatusHob>()) {
    status->PegLinkWasReset = peg.RecoveredByReset && !peg.Policy.Flags.PegForceSearch;
  }
}

}  // namespace vey
