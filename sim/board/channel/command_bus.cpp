#include <cmath>

#include <fmt/core.h>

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

// How the controller holds each command: 1N, 2N, 3N, or 1N with a limit on commands in a row.
constexpr u32 Scheduler = 0x401C;
constexpr unsigned ClocksByRateCode[] = {1, 2, 3, 1};

unsigned CommandClocks(const ChannelView& view) { return ClocksByRateCode[Bits(view.Controller(Scheduler), 3, 2)]; }

// The time the command and address lines take to settle after they change. Every device of every rank on the
// channel hangs on them, and a second module puts its socket and its own termination on the line as a branch,
// whose reflections ring across the first.
constexpr double SettlePsByDevice = 15;
constexpr double SettlePsBySecondModule = 550;

struct CommandLoad {
  unsigned Devices = 0, Modules = 0;
  double SettlePs() const { return SettlePsByDevice * Devices + SettlePsBySecondModule * (Modules > 1); }
};

// What is fitted loads the lines, whether or not the controller uses it. LPDDR3 is soldered beside the processor,
// and has no 2N: the board holds it to no load.
CommandLoad LoadOf(const ChannelView& view) {
  CommandLoad load;
  if (view.Type == DramType::Lpddr3) return load;
  for (unsigned module = 0; module < 2; ++module) {
    bool fitted = false;
    for (unsigned rank = 2 * module; rank < 2 * module + 2; ++rank) {
      const DramRank& device = view.Rank(rank);
      if (!device.Present || device.DeviceWidth == 0) continue;
      fitted = true;
      load.Devices += (device.Ecc ? 72 : 64) / device.DeviceWidth;
    }
    load.Modules += fitted;
  }
  return load;
}

// A command is held for N clocks, and the devices can catch it only once the lines have settled: the eye is no wider
// than what is left of those clocks. Half of that, in ticks.
double SettledHalfWidth(const ChannelView& view) {
  const double tckPs = 2 * TransferPs(view.Registers);
  return 64 * (CommandClocks(view) * tckPs - LoadOf(view).SettlePs()) / tckPs;
}

}  // namespace

// A command that is held for more clocks is easier to catch.
double ChannelView::CommandHalfWidth() const {
  constexpr double ByRateCode[] = {1.0, 1.2, 1.6, 1.0};
  const double unloaded = Truth.CommandHalfWidth * ByRateCode[Bits(Controller(Scheduler), 3, 2)];
  return std::min(unloaded, SettledHalfWidth(*this));
}

std::optional<std::string> ChannelView::BrokenCommandRule() const {
  if (SettledHalfWidth(*this) > 0) return std::nullopt;
  const CommandLoad load = LoadOf(*this);
  const double tckPs = 2 * TransferPs(Registers);
  return fmt::format(
      "channel {}: command rate {}N: {} devices on {} DIMMs take {:.0f} ps to settle, a command is held {:.0f} ps",
      Channel, CommandClocks(*this), load.Devices, load.Modules, load.SettlePs(), CommandClocks(*this) * tckPs);
}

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
  const double halfWidth = CommandHalfWidth();
  return halfWidth > 0 && std::abs(ControlFromBest(*this, rank, lane) - clock) <= Truth.ControlHalfWidth &&
         WorstCommandPhase(*this, clock, lane) <= halfWidth * quality &&
         std::abs(vref - Truth.CommandVref) <= Truth.CommandVrefHalfHeight * (1 - VrefSensitivity * (1 - quality));
}

}  // namespace sim
