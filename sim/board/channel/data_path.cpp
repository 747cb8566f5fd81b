/*
 * Turns the timing, deskew, comparator and Vref fields programmed for a rank and byte lane into
 * signed distances from the board's truth. The gate and strobe functions return one error in
 * ticks, 64 to a half clock and 128 to a clock. The eye functions give each of the eight bits its
 * distance from the eye's centre, and shrink the eye itself by the quality of the other settings.
 * Each call reads the registers afresh and stores nothing.
 */
#include <cmath>

#include "sim/board/channel/view.h"

namespace sim {
namespace {

// Lane registers; the first five have one dword for each rank.
constexpr u32 RxTiming = 0x00;
constexpr u32 RxDeskew = 0x10;
constexpr u32 TxTiming = 0x20;
constexpr u32 TxDeskew = 0x30;
constexpr u32 RxComparators = 0x50;
constexpr u32 Offsets = 0x7C;

constexpr int VrefPerComparatorStep = 2;
// The truth's edges hold at this clock phase; another phase moves them by the difference.
constexpr int NominalClockPhase = 64;

// Codes 0 to 15 stand for -8 to 7, so a code of 8 shifts nothing.
int Nibble(u32 word, unsigned bit) { return static_cast<int>(Bits(word, 4 * bit + 3, 4 * bit)) - 8; }

int WriteStrobePhase(const ChannelView& view, unsigned rank, unsigned lane) {
  // The offset field is shared by the lane's ranks, so changing it moves them all.
  return Bits(view.Lane(lane, TxTiming + 4 * rank), 17, 9) + SignedBits(view.Lane(lane, Offsets), 23, 18);
}

// DDR4 devices make their own, in two overlapping ranges.
int WriteVref(const ChannelView& view, unsigned rank, unsigned lane) {
  if (view.Type == DramType::Ddr4) {
    const u8 code = view.Rank(rank).Now.VrefDq[lane];
    // Both ranges are brought to one scale: code 13 of the upper and code 36 of the lower both
    // give 0.
    return static_cast<int>(Bits(code, 5, 0)) - (BitSet(code, 6) ? 36 : 13);
  }
  return view.Channel == 0 ? SignedBits(view.Registers[0x84], 20, 14) : SignedBits(view.Registers[0x84], 13, 7);
}

}  // namespace

// A faster command rate brings the data back earlier. LPDDR3 has only one rate.
int ChannelView::FirstReadEdge(unsigned rank, unsigned lane) const {
  constexpr int HalfClocksEarlier[] = {4, 2, 0, 4};
  // Code 1, for example, takes off two half clocks, or 128 ticks.
  const int earlier = Type == DramType::Lpddr3 ? 0 : HalfClocksEarlier[Bits(Controller(0x401C), 3, 2)];
  return Truth.Ranks[rank].Lanes[lane].FirstReadEdge + 128 * CasLatency() - 64 * earlier;
}

// The gate should open in the middle of the preamble, half a clock before the first edge.
int ChannelView::ReceiveGateError(unsigned rank, unsigned lane) const {
  const int roundTrip = Bits(Controller(0x4020), 8 * rank + 6, 8 * rank);
  const int ioLatency = Bits(Controller(0x4024), 4 * rank + 3, 4 * rank);
  const int phase = Bits(Lane(lane, RxTiming + 4 * rank), 8, 0) + SignedBits(Lane(lane, Offsets), 5, 0);
  const int edge = FirstReadEdge(rank, lane) + ClockPhase(rank, lane) - NominalClockPhase;
  // Positive when the gate opens late. For an edge at 3200 the target is 3136, which a round trip
  // of 55, an I/O latency of 6 and a phase of 0 meet exactly.
  return phase + 64 * (roundTrip - ioLatency) - (edge - 64);
}

int ChannelView::WriteStrobeError(unsigned rank, unsigned lane) const {
  const int wholeClocks = Bits(Controller(0x4278), 2 * rank + 1, 2 * rank);
  const int best = Truth.Ranks[rank].Lanes[lane].WriteStrobe + ClockPhase(rank, lane) - NominalClockPhase;
  return WriteStrobePhase(*this, rank, lane) + 128 * wholeClocks - best;
}

int ChannelView::ReadVref(unsigned rank, unsigned lane) const {
  // The rank's field moves in steps of two, the lane's offset in steps of one: -3 and 5 give -1.
  return 2 * SignedBits(Lane(lane, RxTiming + 4 * rank), 31, 26) + SignedBits(Lane(lane, Offsets), 30, 24);
}

EyePosition ChannelView::ReadEye(unsigned rank, unsigned lane, const RankQuality& shared) const {
  const EyeTruth& eye = Truth.Ranks[rank].Lanes[lane].Read;
  const u32 timing = Lane(lane, RxTiming + 4 * rank);
  const double rising = Bits(timing, 14, 9);
  const double falling = Bits(timing, 25, 20);
  const double strobe =
      (rising + falling) / 2 + SignedBits(Lane(lane, Offsets), 11, 6) - eye.Timing - ReadEyeShift(rank, lane);
  const double vref = ReadVref(rank, lane) - eye.Vref - shared.ReadVrefShift;
  const double quality = shared.Read * ReadQuality(rank, lane);

  // Strobe edges at 30 and 36 are judged by their middle, 33, with a spread of 3.
  EyePosition position{.TimingSpread = std::abs(rising - falling) / 2,
                       .HalfWidth = eye.HalfWidth * quality,
                       .HalfHeight = eye.HalfHeight * quality};
  for (unsigned bit = 0; bit < 8; ++bit) {
    // Deskew is subtracted here but added for writes, where the data's position is measured
    // against the strobe.
    position.Timing[bit] = strobe - Nibble(Lane(lane, RxDeskew + 4 * rank), bit) - eye.TimingSkew[bit];
    position.Vref[bit] =
        vref + VrefPerComparatorStep * Nibble(Lane(lane, RxComparators + 4 * rank), bit) - eye.VrefSkew[bit];
  }
  return position;
}

// Data are centred a quarter clock after their strobe.
EyePosition ChannelView::WriteEye(unsigned rank, unsigned lane, const RankQuality& shared) const {
  const EyeTruth& eye = Truth.Ranks[rank].Lanes[lane].Write;
  const int data = Bits(Lane(lane, TxTiming + 4 * rank), 8, 0) + SignedBits(Lane(lane, Offsets), 17, 12);
  const double fromStrobe = data - WriteStrobePhase(*this, rank, lane) - 32 - eye.Timing - WriteEyeShift(rank, lane);
  const double vref = WriteVref(*this, rank, lane) - eye.Vref - shared.WriteVrefShift;
  const double quality = shared.Write * WriteQuality(rank, lane);

  EyePosition position{.HalfWidth = eye.HalfWidth * quality, .HalfHeight = eye.HalfHeight * quality};
  for (unsigned bit = 0; bit < 8; ++bit) {
    position.Timing[bit] = fromStrobe + Nibble(Lane(lane, TxDeskew + 4 * rank), bit) - eye.TimingSkew[bit];
    position.Vref[bit] = vref - eye.VrefSkew[bit];
  }
  return position;
}

}  // namespace sim
