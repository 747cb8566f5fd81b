#include "sim/board/lane_feedback.h"

#include <cmath>

#include "sim/board/host_bridge.h"

namespace sim {
namespace {

constexpr u32 Feedback = 0x60;
constexpr u32 Control = 0x80;
enum Mode : unsigned { MprMode, LevelingMode, ReceiveEnableMode, SamplingMode };

constexpr u32 PatternPointer = 0x41C0;
constexpr u32 PatternRow = 0x41C8;
constexpr std::array<u32, 3> PatternSeeds = {0x41A4, 0x41A8, 0x41AC};
constexpr unsigned SeedBits = 24;
constexpr usize PatternRows = 8;

// The lane counts how many of its samples were high.
constexpr u32 MostlyHigh = 0x100;

unsigned TestedRank(const ChannelView& view) { return Bits(view.Registers[0x4930 + 4 * view.Channel], 1, 0); }

u32 Level(Stuck stuck, bool high) { return (stuck == Stuck::No ? high : stuck == Stuck::High) ? MostlyHigh : 0; }

bool Answers(const ChannelView& view, unsigned rank, unsigned lane) {
  return view.Rank(rank).Present && view.Rank(rank).Initialized() && !view.Rank(rank).OutputsOff() &&
         view.TakesCommands(rank, lane);
}

// The pattern is captured with the DRAM's own strobe, so the receive gate plays no part.
bool ReadsMprPattern(const ChannelView& view, unsigned lane) {
  const unsigned rank = TestedRank(view);
  if (!Answers(view, rank, lane) || view.Truth.Lanes[lane].ReadStrobe != Stuck::No) return false;
  if (view.Type != DramType::Lpddr3 && !view.Rank(rank).InMprMode()) return false;
  return ErrorsOfEye(view.ReadEye(rank, lane, view.QualityOfRank(rank))) == ByBit<u32>{};
}

// The strobe is low until its first edge, and then toggles for the length of the bursts.
u32 SampleReadStrobe(const ChannelView& view, unsigned lane) {
  const unsigned rank = TestedRank(view);
  const bool driven = Answers(view, rank, lane) && (view.Type != DramType::Ddr4 || view.Rank(rank).InMprMode());
  const int sinceEdge = driven ? view.ReceiveGateError(rank, lane) - 64 : -1;
  return Level(view.Truth.Lanes[lane].ReadStrobe, sinceEdge >= 0 && sinceEdge < 4096 && sinceEdge % 128 < 64);
}

// The DRAM samples its clock with the write strobe. The best strobe lies half a clock after the rising edge.
u32 SampleClock(const ChannelView& view, unsigned lane) {
  const unsigned rank = Bits(view.Lane(lane, Control), 23, 22);
  const bool leveling = Answers(view, rank, lane) && view.Rank(rank).InWriteLeveling();
  return Level(view.Truth.Lanes[lane].LevelingFeedback,
               leveling && ((view.WriteStrobeError(rank, lane) + 64) & 127) < 64);
}

// What a device in CA training returns for a row: four CA pins, each as caught on the rising and on the falling edge.
u8 EchoOfRow(u64 row, unsigned dramByte) {
  const u32 rising = BitSet(row, 42) | BitSet(row, 41) << 1 | BitSet(row, 40) << 2 | Bits(row, 13, 11) << 3 |
                     BitSet(row, 10) << 6 | Bits(row, 26, 24) << 7;
  const u32 falling = Bits(row, 9, 0);
  const unsigned firstPin = dramByte % 2 == 0 ? 0 : 5;
  u8 echo = 0;
  for (unsigned pin = 0; pin < 4; ++pin) {
    echo |= (BitSet(rising, firstPin + pin) | BitSet(falling, firstPin + pin) << 1) << 2 * pin;
  }
  return echo;
}

}  // namespace

LaneFeedback::LaneFeedback(Board& board) : registers_(board.Get<HostBridge>().MchBar), wires_(board.Get<DdrChannel>()) {
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    for (unsigned lane = 0; lane < LaneCount; ++lane) {
      const u32 address = wires_.View(channel).LaneAddress(lane, Feedback);
      registers_.OnRead(address, [=, this] {
        registers_[address] = Report(wires_.View(channel), lane).value_or(registers_[address]);
      });
    }
    registers_.OnWrite(0x3000 + 0x100 * channel + Control,
                       [=, this](auto written) { SampleComparators(channel, written.Bits); });

    const u32 row = PatternRow + 0x400 * channel;
    registers_.OnWrite(PatternPointer + 0x400 * channel, [=, this](auto) { patternRows_[channel].clear(); });
    registers_.OnWrite(row + 4, [=, this](auto) {
      if (patternRows_[channel].size() < PatternRows)
        patternRows_[channel].push_back(u64{registers_[row + 4]} << 32 | registers_[row]);
    });
  }
}

// With nothing driving the pins, each comparator shows on which side of its own offset the Vref is. The result is held.
void LaneFeedback::SampleComparators(unsigned channel, u32 control) {
  if (!BitSet(control, SamplingMode)) return;
  const ChannelView view = wires_.View(channel);
  const unsigned rank = Bits(control, 23, 22);
  for (unsigned lane = 0; lane < LaneCount; ++lane) {
    const EyePosition eye = view.ReadEye(rank, lane, {});
    const int strobeVref = view.ReadVref(rank, lane) + 2 * (static_cast<int>(Bits(view.Lane(lane, 0x70), 12, 9)) - 8);
    u32 outputs =
        u32{strobeVref < view.Truth.Ranks[rank].Lanes[lane].Read.Vref + view.Truth.Lanes[lane].StrobeComparatorOffset}
        << 8;
    for (unsigned bit = 0; bit < 8; ++bit) outputs |= u32{eye.Vref[bit] < 0} << bit;
    registers_[view.LaneAddress(lane, Feedback)] = outputs;
  }
}

std::optional<u32> LaneFeedback::Report(const ChannelView& view, unsigned lane) const {
  const u32 control = view.Lane(lane, Control);
  if (BitSet(control, MprMode)) return ReadsMprPattern(view, lane);
  if (BitSet(control, LevelingMode)) return SampleClock(view, lane);
  if (BitSet(control, ReceiveEnableMode)) return SampleReadStrobe(view, lane);
  if (BitSet(control, SamplingMode) && lane < 8) return CaTrainingPattern(view, lane);
  return std::nullopt;
}

// The three seeds pick a row for each clock; the device catches the first that selects it.
std::optional<u32> LaneFeedback::CaTrainingPattern(const ChannelView& view, unsigned lane) const {
  const std::vector<u64>& rows = patternRows_[view.Channel];
  for (unsigned clock = 0; clock < SeedBits; ++clock) {
    usize index = 0;
    for (usize seed = 0; seed < PatternSeeds.size(); ++seed)
      index |= BitSet(view.Controller(PatternSeeds[seed]), clock) << seed;
    const unsigned rank = index < rows.size() ? std::countr_one(Bits(rows[index], 35, 32)) : Dram::RanksPerChannel;
    if (rank == Dram::RanksPerChannel || !view.Rank(rank).Now.CaTraining) continue;

    const unsigned dramByte = view.Board.Wiring[view.Channel].DqsMap[lane];
    if (view.Rank(rank).DeviceWidth == 32 && BitSet(dramByte, 1)) return 0;
    if (!view.TakesCommands(rank, lane)) return 0xFF;
    const u8 echo = EchoOfRow(rows[index], dramByte);
    u32 pins = 0;
    for (unsigned bit = 0; bit < 8; ++bit) pins |= BitSet(echo, view.Dram.DramBit(view.Channel, lane, bit)) << bit;
    const u8 shorted = view.Truth.Lanes[lane].ShortedBits;
    return (pins & shorted) != 0 ? pins | shorted : pins;
  }
  return std::nullopt;
}

}  // namespace sim
