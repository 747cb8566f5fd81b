#include "pei/memory_training/command/ca_training.h"

#include <algorithm>

#include "base/result.h"
#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_training/command/ca_feedback.h"
#include "pei/memory_training/command/command_parts.h"
#include "pei/memory_training/command/dq_map.h"

namespace vey::mem {
namespace {

// The likeliest values come first.
constexpr u8 CaControlPiList[] = {64, 48, 32, 16, 0, 112, 96, 80};
constexpr u8 CaCommandPiList[] = {96, 80, 64, 48, 32, 16, 0, 112};

constexpr i32 SweepStep = 2;
constexpr i32 NominalClockPi = 64;
constexpr u8 LpddrRanksMask = 0b11;

// The devices hang on two copies of the command/address bus.
struct CaBus {
  u8 MapEntry;  // of CaByteMap: the lanes of its devices
  std::array<CommandPart, 2> Parts;
};
constexpr CaBus CaBuses[] = {{4, {Command2First, Command3First}}, {5, {Command2Second, Command1Second}}};

void SetControl(MemInitContext& context, u8 channels, u8 ranks, i32 pi) {
  for (u8 channel : BitsOf(channels)) {
    ShiftCmdClockPhase(context, channel, PhaseGroup::Control, pi, {.RankMask = ranks, .Store = Store::Yes});
  }
}

void SetAllCommands(MemInitContext& context, u8 channels, i32 pi, Store store) {
  for (u8 channel : BitsOf(channels)) {
    for (PhaseGroup group : {PhaseGroup::Command1, PhaseGroup::Command2, PhaseGroup::Command3}) {
      ShiftCmdClockPhase(context, channel, group, pi, {.Store = store});
    }
  }
}

PerChannel<u8> AnsweringLanes(const MemInitContext& context, u8 channels) {
  PerChannel<u8> lanes{};
  for (u8 channel : BitsOf(channels)) lanes[channel] = FeedbackLanes(context, channel);
  return lanes;
}

// --- A first timing that works

// Whether every rank returns the test patterns.
MemResult<bool> TestCaTrainingRanks(MemInitContext& context) {
  bool passed = true;
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    const u8 channels = ChannelsWithRanks(context, MaskOf(rank));
    for (u8 channel : BitsOf(channels)) ProgramCaTestPattern(context, channel, rank);
    RETURN_IF_ERROR(EnterCaTrainingMode(context, channels, rank));
    passed &= TestCaPatternAndInverse(context, channels, AnsweringLanes(context, channels)) == PerChannel<u8>{};
    RETURN_IF_ERROR(LeaveCaTrainingMode(context, channels, rank));
  }
  return passed;
}

// The middle one of three passing PIs is safely inside the window.
class PassingPis {
 public:
  // Tries the PIs in turn until it has three. Returns whether the last one tried passed.
  MemResult<bool> Collect(MemInitContext& context, std::span<const u8> pis, auto apply) {
    MemResult<bool> passed = false;
    for (u8 pi : pis) {
      apply(pi);
      passed = TestCaTrainingRanks(context);
      RETURN_IF_ERROR(passed);
      if (*passed) pis_[count_++] = pi;
      if (IsComplete()) break;
    }
    return passed;
  }

  bool IsComplete() const { return count_ == pis_.size(); }

  // Of two, the smaller.
  i32 Middle() {
    SortDescending(pis_);
    return pis_[count_ == 1 ? 0 : 1];
  }

 private:
  std::array<u32, 3> pis_{};
  u8 count_ = 0;
};

MemInitStatus CoarseCaSearch(MemInitContext& context) {
  const u8 channels = PopulatedChannelMask(context);
  const auto setControl = [&](i32 pi) { SetControl(context, channels, context.Outputs.ValidRankMask, pi); };
  const auto setCommands = [&](i32 pi) { SetAllCommands(context, channels, pi, Store::Yes); };
  SetCaFeedbackByteModes(context);

  PassingPis commands;
  MemResult<bool> lastPassed = false;
  for (u8 controlPi : CaControlPiList) {
    setControl(controlPi);
    lastPassed = commands.Collect(context, CaCommandPiList, setCommands);
    RETURN_IF_ERROR(lastPassed);
    if (commands.IsComplete()) break;
    if (*lastPassed) commands = {};
  }
  if (!*lastPassed) return MemStatusFailure;
  setCommands(commands.Middle());

  PassingPis controls;
  lastPassed = controls.Collect(context, CaControlPiList, setControl);
  RETURN_IF_ERROR(lastPassed);
  if (!*lastPassed) return MemStatusFailure;
  setControl(controls.Middle());

  RestoreCaFeedbackByteModes(context);
  return MemStatusSuccess;
}

// --- The edges of the windows

// The first PIs that fail on either side of the start, or the ends of the range.
struct Window {
  PerSide<u8> Edges = {0, MaxCommandPi};

  void Narrow(Window other) {
    Edges = {std::max(Edges[LowSide], other.Edges[LowSide]), std::min(Edges[HighSide], other.Edges[HighSide])};
  }
  i32 Centre() const { return (Edges[LowSide] + Edges[HighSide]) / 2; }
};
using RankWindows = PerChannel<std::array<Window, DataBytes>>;
using CaWindows = PerRank<RankWindows>;

Window CommonWindow(const CaWindows& windows, u8 channel, u8 ranks, u8 lanes) {
  Window common;
  for (u8 rank : BitsOf(ranks)) {
    for (u8 byte : BitsOf(lanes)) common.Narrow(windows[rank][channel][byte]);
  }
  return common;
}

// Walks up from the start and then down, each time until every lane has failed. `test(pi, lanes)` returns those that
// do.
RankWindows SweepCaPi(MemInitContext& context, u8 channels, i32 start, auto test) {
  RankWindows windows;
  for (Side side : {HighSide, LowSide}) {
    const i32 step = side == HighSide ? SweepStep : -SweepStep;
    PerChannel<u8> passing = AnsweringLanes(context, channels);
    for (i32 pi = start; pi >= 0 && pi <= MaxCommandPi && passing != PerChannel<u8>{}; pi += step) {
      const PerChannel<u8> failing = test(pi, passing);
      for (u8 channel : BitsOf(channels)) {
        for (u8 byte : BitsOf(failing[channel])) windows[channel][byte].Edges[side] = pi;
        passing[channel] &= ~failing[channel];
      }
    }
  }
  return windows;
}

MemInitStatus StartRankSweep(MemInitContext& context, u8 channels, u8 rank) {
  for (u8 channel : BitsOf(channels)) {
    RETURN_IF_ERROR(EnterCaTrainingMode(context, MaskOf(channel), rank));
    ProgramCaTestPattern(context, channel, rank);
  }
  return MemStatusSuccess;
}

// Both channels start from the PI of the last one.
const ChannelOutput& LeadingChannel(const MemInitContext& context, u8 channels) {
  return context.Channel(HighestBitWidth(channels) - 1);
}

MemResult<RankWindows> SweepCaControlPi(MemInitContext& context, u8 rank) {
  const u8 channels = ChannelsWithRanks(context, MaskOf(rank));
  const i32 start = LeadingChannel(context, channels).ControlPi[rank];
  RETURN_IF_ERROR(StartRankSweep(context, channels, rank));
  const RankWindows windows = SweepCaPi(context, channels, start, [&](i32 pi, PerChannel<u8> lanes) {
    SetControl(context, channels, MaskOf(rank), pi);
    return TestCaPatternAndInverse(context, channels, lanes);
  });
  for (u8 channel : BitsOf(channels)) {
    SetControl(context, MaskOf(channel), LpddrRanksMask, start);
    RETURN_IF_ERROR(LeaveCaTrainingMode(context, MaskOf(channel), rank));
  }
  return windows;
}

MemResult<RankWindows> SweepCaCommandPi(MemInitContext& context, u8 rank) {
  const u8 channels = ChannelsWithRanks(context, MaskOf(rank));
  const i32 start = Command2First.StoredPi(LeadingChannel(context, channels));
  RETURN_IF_ERROR(StartRankSweep(context, channels, rank));
  const RankWindows windows = SweepCaPi(context, channels, start, [&](i32 pi, PerChannel<u8> lanes) {
    SetAllCommands(context, channels, pi, Store::No);
    return TestCaPattern(context, channels, lanes);
  });
  for (u8 channel : BitsOf(channels)) {
    for (PhaseGroup group : {PhaseGroup::Command2, PhaseGroup::Command3, PhaseGroup::Command1}) {
      ShiftCmdClockPhase(context, channel, group, start, {.Store = Store::Yes});
    }
    RETURN_IF_ERROR(LeaveCaTrainingMode(context, MaskOf(channel), rank));
  }
  return windows;
}

MemResult<CaWindows> SweepEveryRank(MemInitContext& context,
                                    MemResult<RankWindows> (*sweep)(MemInitContext&, u8 rank)) {
  CaWindows windows;
  SetCaFeedbackByteModes(context);
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    const MemResult<RankWindows> swept = sweep(context, rank);
    RETURN_IF_ERROR(swept);
    windows[rank] = *swept;
  }
  RestoreCaFeedbackByteModes(context);
  return windows;
}

// --- Centring

struct ControlCentres {
  std::array<i32, 2> Control;  // by rank
  std::array<i32, 2> Clocks;
};

// A chip select serves the devices of both clocks: it goes between their centres, and the clocks move by the skew.
ControlCentres ComputeCaControlCentres(const MemInitContext& context, u8 channel, const CaWindows& windows) {
  const CaByteMap& lanesOfClock = context.Inputs.Channels[channel].CaByteMap;
  ControlCentres centres{};
  i32 skewSum = 0;
  for (u8 rank : RanksOf(context, channel, LpddrRanksMask)) {
    const i32 first = CommonWindow(windows, channel, MaskOf(rank), lanesOfClock[0]).Centre();
    const i32 second = CommonWindow(windows, channel, MaskOf(rank), lanesOfClock[1]).Centre();
    centres.Control[rank] = (first + second) / 2;
    skewSum += second - first;
  }
  const i32 skew = skewSum / std::max<i32>(PopCount(context.Channel(channel).ValidRankMask), 1);
  centres.Clocks[0] = NominalClockPi - skew / 2;
  centres.Clocks[1] = centres.Clocks[0] + skew;
  return centres;
}

// A bus whose devices all share this clock moves along with it.
void MoveClockWithItsBus(MemInitContext& context, u8 channel, u8 clock, i32 offset) {
  const CaByteMap& map = context.Inputs.Channels[channel].CaByteMap;
  ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, offset, {.HalfMask = MaskOf(clock), .Store = Store::Yes});
  for (const CaBus& bus : CaBuses) {
    if (map[clock] != map[bus.MapEntry]) continue;
    for (const CommandPart part : bus.Parts) MoveCommandPart(context, channel, part, offset, Store::Yes);
  }
}

MemInitStatus CenterCaControlAndClocks(MemInitContext& context) {
  const MemResult<CaWindows> windows = SweepEveryRank(context, SweepCaControlPi);
  RETURN_IF_ERROR(windows);

  bool clockMoved = false;
  for (u8 channel : PopulatedChannels(context)) {
    const ControlCentres centres = ComputeCaControlCentres(context, channel, *windows);
    for (u8 rank : RanksOf(context, channel, LpddrRanksMask)) {
      SetControl(context, MaskOf(channel), MaskOf(rank), centres.Control[rank]);
    }
    for (u8 clock : BitsOf(BothHalves)) {
      const i32 offset = centres.Clocks[clock] - context.Channel(channel).ClockPi[clock];
      if (offset == 0) continue;
      MoveClockWithItsBus(context, channel, clock, offset);
      clockMoved = true;
    }
  }
  if (clockMoved) JedecInitSequence(context);
  return MemStatusSuccess;
}

// By bus.
std::array<i32, 2> ComputeCaCommandCentres(const MemInitContext& context, u8 channel, const CaWindows& windows) {
  const u8 ranks = context.Channel(channel).ValidRankMask;
  const u8 firstBusLanes = context.Inputs.Channels[channel].CaByteMap[CaBuses[0].MapEntry];
  return {CommonWindow(windows, channel, ranks, firstBusLanes).Centre(),
          CommonWindow(windows, channel, ranks, AllCaLanes & ~firstBusLanes).Centre()};
}

MemInitStatus CenterCaCommandGroups(MemInitContext& context) {
  const MemResult<CaWindows> windows = SweepEveryRank(context, SweepCaCommandPi);
  RETURN_IF_ERROR(windows);

  for (u8 channel : PopulatedChannels(context)) {
    const std::array<i32, 2> centres = ComputeCaCommandCentres(context, channel, *windows);
    for (usize bus : Indexes(centres.size())) {
      for (const CommandPart part : CaBuses[bus].Parts)
        SetCommandPart(context, channel, part, centres[bus], Store::Yes);
    }
  }
  return MemStatusSuccess;
}

}  // namespace

MemInitStatus RunCaTraining(MemInitContext& context) {
  RETURN_IF_ERROR(CoarseCaSearch(context));
  RETURN_IF_ERROR(LearnDqMap(context));
  RETURN_IF_ERROR(CenterCaControlAndClocks(context));
  RETURN_IF_ERROR(CenterCaCommandGroups(context));
  ProgramDramDqLaneMap(context);
  context.Outputs.LpddrCaTrained = true;
  return MemStatusSuccess;
}

}  // namespace vey::mem
