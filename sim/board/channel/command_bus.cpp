#include <cmath>

#include "sim/board/channel/view.h"

namespace sim {
namespace {

constexpr u32 ClockPhases = 0x180C;
constexpr u32 ControlPhases = 0x1C18;
constexpr u32 CommandGroup1 = 0x1408;
constexpr u32 CommandGroup2 = 0x1A08;
constexpr u32 CommandGroup3 = 0x1208;
constexpr u32 VrefGenerators = 0x84;

// Ringing from a poor drive or slew costs the command eye more of its height than of its width.
constexpr double VrefSensitivity = 3;

int Phase(u32 word, unsigned index) { return Bits(word, 7 * index + 6, 7 * index); }

bool IsNamedBy(const ChannelView& view, unsigned mapEntry, unsigned lane) {
  return view.Type == DramType::Lpddr3 && BitSet(view.Board.Wiring[view.Channel].CaByteMap[mapEntry], lane);
}

bool UsesSecondClock(const ChannelView& view, unsigned lane) { return IsNamedBy(view, 1, lane); }

int ControlFromBest(const ChannelView& view, unsigned rank, unsigned lane) {
  const int skew = view.Truth.Ranks[rank].ControlSkew + (UsesSecondClock(view, lane) ? view.Truth.SecondClockSkew : 0);
  return Phase(view.Group(ControlPhases), rank) - skew;
}

// On LPDDR3 a lane's device sees one half of the bus, driven by two of the groups.
int WorstCommandPhase(const ChannelView& view, int clock, unsigned lane) {
  const auto error = [&](u32 group, unsigned half, unsigned skew) {
    return std::abs(Phase(view.Group(group), half) - clock - view.Truth.CommandSkew[skew]);
  };
  if (view.Type != DramType::Lpddr3) return std::max(error(CommandGroup1, 0, 0), error(CommandGroup2, 0, 1));
  if (IsNamedBy(view, 4, lane)) return std::max(error(CommandGroup2, 0, 0), error(CommandGroup3, 0, 0));
  return std::max(error(CommandGroup2, 1, 1), error(CommandGroup1, 1, 1));
}

// A command that is held for more clocks is easier to catch.
double CommandHalfWidth(const ChannelView& view) {
  constexpr double ByRateCode[] = {1.0, 1.2, 1.6, 1.0};
  return view.Truth.CommandHalfWidth * ByRateCode[Bits(view.Controller(0x401C), 3, 2)];
}

}  // namespace

int ChannelView::ClockPhase(unsigned rank, unsigned lane) const {
  const int field = Phase(Group(ClockPhases), Type == DramType::Lpddr3 ? UsesSecondClock(*this, lane) : rank);
  const int anchor = ControlFromBest(*this, rank, lane);
  return anchor + ((field - anchor + 64) & 127) - 64;
}

int ChannelView::ControlError(unsigned rank, unsigned lane) const {
  return std::abs(ControlFromBest(*this, rank, lane) - ClockPhase(rank, lane));
}

int ChannelView::CommandError(unsigned rank, unsigned lane) const {
  return WorstCommandPhase(*this, ClockPhase(rank, lane), lane);
}

bool ChannelView::TakesCommands(unsigned rank, unsigned lane) const {
  const bool ownGenerator = Type == DramType::Ddr4 && Channel == 1;
  const int vref =
      ownGenerator ? SignedBits(Registers[VrefGenerators], 13, 7) : SignedBits(Registers[VrefGenerators], 6, 0);
  const int clock = ClockPhase(rank, lane);
  const double quality = CommandQuality();
  return std::abs(ControlFromBest(*this, rank, lane) - clock) <= Truth.ControlHalfWidth &&
         WorstCommandPhase(*this, clock, lane) <= CommandHalfWidth(*this) * quality &&
         std::abs(vref - Truth.CommandVref) <= Truth.CommandVrefHalfHeight * (1 - VrefSensitivity * (1 - quality));
}

}  // namespace sim
