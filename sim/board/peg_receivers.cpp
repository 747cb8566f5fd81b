/*
 * Gives each of the 16 physical lanes hidden margins drawn from the board's seed, and lets
 * software find them by experiment. Software sets strain and analog codes through function 0's
 * lane registers, then reads error counters in the memory window of a separate PCI function.
 * Errors are worked out when a counter is read, from the strain, codes and presets of that moment.
 * Too much strain can also damage the link through Peg::Harm.
 */
#include "sim/board/peg_receivers.h"

#include <cmath>

#include "sim/board/random.h"

namespace sim {
namespace {

constexpr u32 BundleStride = 0x20;
constexpr u32 MarginAmplitude = 0x900;
constexpr u32 MarginShape = 0x90C;
constexpr u32 AnalogPort = 0x914;
constexpr u32 LaneStride = 0x10;
constexpr u32 LaneControl = 0xA00;

constexpr u32 CounterBar = 0x10;
constexpr u32 CounterStride = 16;
constexpr u32 CounterControl = 0, CounterEvent = 4, CounterValue = 12;
constexpr u32 EventRouting = 0x6438;  // in MCHBAR

// Sign and magnitude, with bit 11 set for positive. 0x8A3 is 80 + 2 * 40 + 3 * 15 = 205, and 0x0A3
// is -205.
int CodeValue(u32 code) {
  const int magnitude = 80 * Bits(code, 10, 7) + 40 * Bits(code, 6, 4) + 15 * Bits(code, 3, 0);
  return BitSet(code, 11) ? magnitude : -magnitude;
}

// One of the four usual presets suits a lane clearly better than all others.
PegReceivers::Lane DrawLane(Random& random) {
  constexpr int UsualPresets[] = {7, 8, 3, 5};
  PegReceivers::Lane lane{.BestPreset = UsualPresets[random.Between(0, 3)]};
  // The order of the draws is part of the result: a draw added or moved here changes the later
  // values for the same seed.
  const int best = random.Between(240, 340);
  for (int& margin : lane.Margin) margin = best - random.Between(50, 130);
  // Has to follow the loop, which also gives the best preset a lowered margin.
  lane.Margin[lane.BestPreset] = best;
  lane.OffsetTolerance.fill(250);
  for (u32& code : lane.TrainedCodes) {
    for (const auto [low, max] : {std::pair{11, 1}, {7, 3}, {4, 4}, {0, 12}}) code |= random.Between(0, max) << low;
  }
  return lane;
}

}  // namespace

PegReceivers::PegReceivers(Board& board)
    : board_(board),
      peg_(board.Get<Peg>()),
      counterDevice_(board.Get<Pci>().Add(7, 0, 0x19078086, 0x11010000)),
      counters_(board.NewRegisters(0x1000)) {
  counterDevice_.Visible = [&host = board.Get<HostBridge>()] { return host.IsDeviceEnabled(14); };
  counterDevice_.DefineBar(CounterBar, 0x1000, 0b0100);

  Random random(board.Description().Seed, "PEG lanes");
  for (unsigned lane = 0; lane < Lanes.size(); ++lane) {
    Lanes[lane] = DrawLane(random);
    // Harm is checked on a write to the lane's control register, not when the amplitude or shape
    // changes.
    peg_.LaneRegisters.OnWrite(LaneControl + lane * LaneStride, [this, lane](auto) { OnStrain(lane); });
    if (lane % 2 == 0) ModelAnalogPort(lane / 2);
  }
  for (Peg::Port& port : peg_.Ports) ModelCounter(port);
}

void PegReceivers::ModelAnalogPort(unsigned bundle) {
  const u32 offset = AnalogPort + bundle * BundleStride;
  peg_.LaneRegisters.OnWrite(offset, [this, offset, bundle](auto) {
    constexpr u32 Read = 0b01101, Write = 0b01110, FirstCodeRegister = 49;
    u32& port = peg_.LaneRegisters[offset];
    // Bit 20 picks the lane of the pair and bits 26 to 21 the code. Register numbers other than 49
    // and 50 make at() throw, whatever the command.
    u32& code = Lanes[2 * bundle + BitSet(port, 20)].Codes.at(Bits(port, 26, 21) - FirstCodeRegister);
    // The answer goes into the same register, where software reads it next.
    if (Bits(port, 31, 27) == Read) port = (port & ~0x7FFEu) | code << 1;
    if (Bits(port, 31, 27) == Write) code = Bits(port, 12, 1);
  });
}

// The lanes are taken to have been as they are now ever since the last reading.
void PegReceivers::ModelCounter(Peg::Port& port) {
  const u32 number = port.Function.Number;
  const u32 counter = number * CounterStride;
  // lastNs lives inside the hook and carries over from one read to the next.
  counters_.OnRead(counter + CounterValue, [=, this, &port, lastNs = u64{0}]() mutable {
    const u64 now = board_.Clock().NowNs();
    // Moves lastNs on even if the counter turns out not to be set up, so time spent unconfigured
    // is never counted later.
    const double elapsedMs = static_cast<double>(now - std::exchange(lastNs, now)) / 1e6;
    if (counters_[counter + CounterControl] != 0x22100 + number ||
        counters_[counter + CounterEvent] != 0xA100 + number || board_.Get<HostBridge>().MchBar[EventRouting] == 0) {
      return;
    }
    double errors = 0;
    // Four lanes exactly at their margins for 2 ms give 4 * 10 * 2 = 80 errors.
    for (const unsigned lane : peg_.PhysicalLanes(port)) errors += ErrorsPerMs(lane) * elapsedMs;
    counters_[counter + CounterValue] += static_cast<u32>(std::min(errors, 1e9));
  });
}

// Amplitude and shape are shared by two lanes, while the enable bit is per lane. An amplitude
// field of 150 means a strain of 150, or 300 with bit 28 set.
int PegReceivers::Strain(unsigned lane) const {
  const RegisterFile& registers = peg_.LaneRegisters;
  const u32 bundle = lane / 2 * BundleStride;
  const bool applied =
      BitSet(registers[LaneControl + lane * LaneStride], 10) && Bits(registers[MarginShape + bundle], 16, 11) != 0;
  const u32 amplitude = registers[MarginAmplitude + bundle];
  return applied ? Bits(amplitude, 17, 10) << BitSet(amplitude, 28) : 0;
}

// Ten errors a millisecond at the margin, e times as many for each step beyond, and none from three steps inside it.
double PegReceivers::ErrorsPerMs(unsigned lane) const {
  const Lane& receiver = Lanes[lane];
  const int preset = peg_.PresetInUse[lane];
  for (usize index = 0; index < receiver.Codes.size(); ++index) {
    const int offset = CodeValue(receiver.Codes[index]) - CodeValue(receiver.TrainedCodes[index]);
    // Codes moved too far swamp the lane with errors at any strain.
    if (std::abs(offset) > receiver.OffsetTolerance[preset]) return 1000;
  }
  // Strain 300 against margin 260 is 2 steps, about 74 errors a millisecond. The lowest margin
  // drawn is 110, so an unstrained lane sits 5.5 steps inside and makes none.
  const double steps = (Strain(lane) - receiver.Margin[preset]) / 20.0;
  return steps <= -3 ? 0 : 10 * std::exp(steps);
}

void PegReceivers::OnStrain(unsigned lane) {
  if (Strain(lane) <= Lanes[lane].Margin[peg_.PresetInUse[lane]] || BeyondMargin == Peg::Damage::None) return;
  for (Peg::Port& port : peg_.Ports) {
    // A link that is down has no lanes and is spared. Once Harm has cut a link to one lane, strain
    // on its former lanes no longer touches it.
    if (std::ranges::count(peg_.PhysicalLanes(port), lane) != 0) peg_.Harm(port, BeyondMargin);
  }
}

void PegReceivers::Reset(ResetKind) {
  // Codes are 0 after construction; it takes a Reset to put the trained values in place.
  for (Lane& lane : Lanes) lane.Codes = lane.TrainedCodes;
}

bool PegReceivers::Decode(Cycle& cycle) {
  const auto base = counterDevice_.MemoryBase(CounterBar);
  return base && counterDevice_.Visible() && counters_.Decode(cycle, Space::Memory, *base);
}

}  // namespace sim
