/*
 * Works out how many errors each DQ bit shows in a test run, by setting the registers as they
 * stand now against the channel's drawn truth. A rank must first answer at all, then the strobes
 * of each lane add errors common to its bits, and last the read and write eyes add those of single
 * bits. Runs also leave records behind: where the eyes lay when they passed, and how far the
 * terminations moved them. Window and Corners read these records, so what they report depends on
 * the runs made before. CarriesTraffic makes such runs too, but is stricter than a single test.
 */
#include "sim/board/ddr_channel.h"

#include <cmath>

#include "sim/board/host_bridge.h"
#include "sim/board/random.h"

namespace sim {
namespace {

constexpr u32 RoundTrip = 0x4020;
// Serves both as the cap on what one edge can add and as the mark from which a lane counts as
// dead.
constexpr u32 Hopeless = 0x4000;
// The gate and strobe widths are in ticks, 128 to a clock.
constexpr double GateHalfWidth = 52;
constexpr double TicksPerGateStep = 4;
constexpr double StrobeHalfWidth = 30;
// What is left of an eye when bursts collide, or the receiver is not ready for one.
constexpr double CrowdedQuality = 0.7;

u32 ErrorsBeyondEdge(double steps) {
  // Errors grow eightfold with each step: 8 at one step, 64 at two, and the cap is reached before
  // five. The least distance beyond the edge already counts as one error. The cap is applied
  // before rounding, so a huge distance cannot overflow the integer.
  return steps <= 0 ? 0 : std::lround(std::min<double>(std::exp2(3 * steps), Hopeless));
}

// Halfway between the outermost bits, not their mean, since the outermost bits are the first to
// leave the eye.
double Middle(const ByBit<double>& values) {
  const auto [low, high] = std::ranges::minmax(values);
  return (low + high) / 2;
}

// What the strobes of a lane add to each of its bits.
u32 StrobeErrors(const ChannelView& view, unsigned rank, unsigned lane) {
  if (!view.TakesCommands(rank, lane) || view.Truth.Lanes[lane].ReadStrobe != Stuck::No) return Hopeless;
  // The gate's window shrinks with read quality, but no further than half: 52 ticks at quality 1,
  // 26 at quality 0.
  const double gateHalfWidth = GateHalfWidth * (1 + view.ReadQuality(rank, lane)) / 2;
  // Four ticks of gate error weigh as much as one of write strobe error. At full quality a gate 56
  // ticks off adds 8 errors, as does a strobe 31 ticks off.
  return ErrorsBeyondEdge((std::abs(view.ReceiveGateError(rank, lane)) - gateHalfWidth) / TicksPerGateStep) +
         ErrorsBeyondEdge(std::abs(view.WriteStrobeError(rank, lane)) - StrobeHalfWidth);
}

}  // namespace

ByBit<u32> ErrorsOfEye(const EyePosition& eye) {
  ByBit<u32> errors{};
  const double perWidth = 1 / eye.HalfWidth;
  const double perHeight = 1 / eye.HalfHeight;
  for (unsigned bit = 0; bit < 8; ++bit) {
    // The two strobe edges sample on either side of the bit's position, so the farther one
    // decides.
    const double timing = std::abs(eye.Timing[bit]) + eye.TimingSpread;
    const double vref = eye.Vref[bit];
    const double squared = timing * timing * perWidth * perWidth + vref * vref * perHeight * perHeight;
    // Measures how far the point lies outside the ellipse along the line to its centre. With a
    // half width of 20, a timing of 22 and no Vref error, squared is 1.21 and the distance 22 * (1
    // - 1 / 1.1) = 2 steps, or 64 errors. The test for more than 1 also keeps the centre itself
    // from a division by zero.
    if (squared > 1)
      errors[bit] = ErrorsBeyondEdge(std::sqrt(timing * timing + vref * vref) * (1 - 1 / std::sqrt(squared)));
  }
  return errors;
}

DdrChannel::DdrChannel(Board& board)
    : registers_(board.Get<HostBridge>().MchBar),
      dram_(board.Get<Dram>()),
      board_(board.Description()),
      type_(dram_.Type()) {
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) Truth[channel] = DrawChannel(board_, type_, channel);
  DrawChannelsApart(board_, Truth);
  if (board.HasFault("dead-lane")) {
    // Picks a channel that has a rank fitted, or the fault would never show.
    const unsigned channel = dram_.RankMask(0) != 0 ? 0 : 1;
    Truth[channel].Lanes[Random(board_.Seed, "dead lane").Between(0, 7)].ReadStrobe = Stuck::Low;
  }
}

void DdrChannel::Seen::Add(const EyePosition& eye) {
  const double timing = Middle(eye.Timing);
  // A change of the eye's width starts the record afresh, because positions seen under other
  // electrical settings say nothing about this eye. The comparison is with the width at the start
  // of the record, so slow drift adds up until it passes half a step.
  if (std::abs(eye.HalfWidth - EyeHalfWidth) > 0.5) *this = {eye.HalfWidth, timing, timing};
  Low = std::min(Low, timing);
  High = std::max(High, timing);
}

void DdrChannel::TestRank(const ChannelView& view, unsigned rank, bool crowded, BitErrors& errors) {
  const int roundTrip = Bits(view.Controller(RoundTrip), 8 * rank + 6, 8 * rank);
  // Timings tighter than the devices take corrupt what they touch.
  const bool answers = dram_.IsReady(view.Channel, rank) && roundTrip >= view.RoundTripFloor(rank) &&
                       view.BrokenTimingRules(rank).empty();
  // The empty quality of a silent rank is never used: all its lanes are hopeless and leave the
  // loop early.
  const ChannelView::RankQuality ofRank = answers ? view.QualityOfRank(rank) : ChannelView::RankQuality{};
  for (unsigned lane = 0; lane < view.LanesInUse(); ++lane) {
    const u32 common = answers ? StrobeErrors(view, rank, lane) : Hopeless;
    for (u32& count : errors[lane]) count += common;
    if (common >= Hopeless) continue;

    // A copy for each lane, so that one sleepy receiver does not spoil the lanes after it.
    ChannelView::RankQuality quality = ofRank;
    if (crowded || !view.ReceiverIsAwake(rank, lane)) quality.Read *= CrowdedQuality;
    if (crowded) quality.Write *= CrowdedQuality;
    for (const Direction direction : {Read, Write}) {
      const EyePosition eye =
          direction == Read ? view.ReadEye(rank, lane, quality) : view.WriteEye(rank, lane, quality);
      const double shift = direction == Read ? view.ReadEyeShift(rank, lane) : view.WriteEyeShift(rank, lane);
      // Shifts are kept from failing runs too, whereas seen_ takes an eye only when none of its
      // bits fails.
      Shifts& shifts = shifts_[direction][view.Channel][rank][lane];
      shifts = {std::min(shifts.Low, shift), std::max(shifts.High, shift)};
      const ByBit<u32> found = ErrorsOfEye(eye);
      if (found == ByBit<u32>{}) seen_[direction][view.Channel][rank][lane].Add(eye);
      for (unsigned bit = 0; bit < 8; ++bit) errors[lane][bit] += found[bit];
    }
  }
}

BitErrors DdrChannel::ErrorsOfRun(unsigned channel, u8 rankMask) {
  BitErrors errors{};
  if (Ideal) return errors;
  const ChannelView view = View(channel);
  // Judged once for the whole mask: one gap that is too short crowds all the ranks under test.
  const bool crowded = !view.KeepsTurnarounds(rankMask);
  for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
    if (BitSet(rankMask, rank)) TestRank(view, rank, crowded, errors);
  }
  return errors;
}

u8 DdrChannel::RanksInUse(unsigned channel) const { return dram_.RankMask(channel) & dram_.RanksInUse(channel); }

// A short test may survive a collision or a sleepy receiver; real traffic does not.
bool DdrChannel::CarriesTraffic() {
  // An ideal channel skips the training checks, but the timing rules still bind it.
  if (Ideal) return BrokenTimingRules().empty();
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    const ChannelView view = View(channel);
    const u8 ranks = RanksInUse(channel);
    if (ranks == 0) continue;
    // In ErrorsOfRun a short gap merely narrows the eyes, which a wide eye survives, so the gaps
    // are checked here on their own.
    if (!view.KeepsTurnarounds(ranks) || ErrorsOfRun(channel, ranks) != BitErrors{}) return false;
    for (unsigned lane = 0; lane < view.LanesInUse(); ++lane) {
      if (Bits(view.Lane(lane, 0x80), 3, 0) != 0) return false;
      for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
        if (BitSet(ranks, rank) && !view.ReceiverIsAwake(rank, lane)) return false;
      }
    }
  }
  // With no rank in use the loop finds nothing wrong, yet there is nothing to carry traffic.
  return (RanksInUse(0) | RanksInUse(1)) != 0;
}

std::vector<std::string> DdrChannel::BrokenTimingRules() const {
  std::vector<std::string> broken = dram_.BrokenRules();
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    if (RanksInUse(channel) == 0) continue;
    if (std::optional<std::string> commands = View(channel).BrokenCommandRule()) broken.push_back(*commands);
    for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
      if (BitSet(RanksInUse(channel), rank))
        std::ranges::move(View(channel).BrokenTimingRules(rank), std::back_inserter(broken));
    }
  }
  return broken;
}

std::vector<Slack> DdrChannel::Slacks() const {
  std::vector<Slack> slacks;
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    const ChannelView view = View(channel);
    const u8 ranks = RanksInUse(channel);
    if (ranks == 0) continue;
    for (const ChannelView::Gap& gap : view.Turnarounds(ranks))
      slacks.push_back({channel, gap.Name, {}, gap.Value, gap.Floor, gap.Rated});
    for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
      const int roundTrip = Bits(view.Controller(RoundTrip), 8 * rank + 6, 8 * rank);
      // Round trips count half clocks, while the turnaround gaps above count clocks.
      if (BitSet(ranks, rank)) slacks.push_back({channel, "round_trip", rank, roundTrip, view.RoundTripFloor(rank)});
    }
  }
  return slacks;
}

TrainingErrors DdrChannel::WorstErrors() const {
  TrainingErrors worst{};
  const auto note = [](double& largest, double error) { largest = std::max(largest, std::abs(error)); };
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    const ChannelView view = View(channel);
    for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
      for (unsigned lane = 0; BitSet(RanksInUse(channel), rank) && lane < view.LanesInUse(); ++lane) {
        const EyePosition read = view.ReadEye(rank, lane, view.QualityOfRank(rank));
        const EyePosition write = view.WriteEye(rank, lane, view.QualityOfRank(rank));
        note(worst.ReceiveEnable, view.ReceiveGateError(rank, lane));
        note(worst.WriteStrobe, view.WriteStrobeError(rank, lane));
        // The inner absolute value makes the spread add to the error: a middle of -5 with a spread
        // of 2 gives 7, not 3.
        note(worst.ReadTiming, std::abs(Middle(read.Timing)) + read.TimingSpread);
        note(worst.WriteTiming, Middle(write.Timing));
        note(worst.ReadVref, Middle(read.Vref));
        note(worst.WriteVref, Middle(write.Vref));
        note(worst.Command, view.CommandError(rank, lane));
        note(worst.Control, view.ControlError(rank, lane));
      }
    }
  }
  return worst;
}

LaneWindow DdrChannel::Window(Direction direction, unsigned channel, unsigned rank, unsigned lane) const {
  const ChannelView view = View(channel);
  const ChannelView::RankQuality quality = view.QualityOfRank(rank);
  const EyePosition eye = direction == Read ? view.ReadEye(rank, lane, quality) : view.WriteEye(rank, lane, quality);
  const auto [earliest, latest] = std::ranges::minmax(eye.Timing);
  const Seen& seen = seen_[direction][channel][rank][lane];
  // The third value is the half width that all bits share. With a half width of 20, bits from -3
  // to 5 and a spread of 1, it is 20 - 4 - 1 = 15, around a middle of 1.
  return {seen.Low, seen.High, eye.HalfWidth - (latest - earliest) / 2 - eye.TimingSpread, Middle(eye.Timing)};
}

}  // namespace sim

namespace sim {
namespace {

// Write leveling finds each strobe within one clock; the two bytes of an x16 device must then take the same edge.
bool PairStraddlesAClock(const ChannelView& view, unsigned rank) {
  if (view.Rank(rank).DeviceWidth != 16) return false;
  const auto clock = [&](unsigned lane) {
    const int best = view.Truth.Ranks[rank].Lanes[lane].WriteStrobe + view.ClockPhase(rank, lane) - 64;
    // Rounds down for negative times as well: -1 falls in clock -1 and -129 in clock -2. Plain
    // division would put -1 and 1 in the same clock and miss a straddling pair.
    return best >= 0 ? best / 128 : (best - 127) / 128;
  };
  // Lanes pair up as 0 and 1 up to 6 and 7; the ninth lane has no partner.
  for (unsigned lane = 0; lane + 1 < std::min(view.LanesInUse(), 8u); lane += 2) {
    if (clock(lane) != clock(lane + 1)) return true;
  }
  return false;
}

// The round trip goes up by one where the latest edge passes a half clock.
bool RoundTripAtItsEdge(const ChannelView& view, unsigned rank) {
  constexpr int Near = 2;
  // In ticks, from the latest edge to the half clock that sets the floor. If that lies at 640, an
  // edge at 639 is 1 away and one at 577 is 63 away; both are near a change of the floor.
  const int distance = (view.RoundTripFloor(rank) - view.Truth.RoundTripMargin) * 64 - view.LatestReadEdge(rank);
  return distance <= Near || distance >= 64 - Near;
}

// The round trip of a rank is swept over both channels at once, and no lower than the longest less the smallest IO
// latency of the two, so that of the early one stops short of its floor once the two lie eight round-trip steps
// (four clocks) apart.
constexpr int RoundTripsFarApart = 8;

}  // namespace

// The first three corners follow from the registers as they are now, the last from the shifts that
// earlier runs recorded.
std::vector<std::string_view> DdrChannel::Corners() const {
  bool straddles = false, roundTrip = false, moved = false, apart = false;
  for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
    // A rank number counts only when both channels use it, since otherwise there is no pair of
    // round trips to compare.
    if (BitSet(RanksInUse(0) & RanksInUse(1), rank))
      apart |= std::abs(View(0).RoundTripFloor(rank) - View(1).RoundTripFloor(rank)) >= RoundTripsFarApart;
  }
  for (unsigned channel = 0; channel < Dram::Channels; ++channel) {
    const ChannelView view = View(channel);
    for (unsigned rank = 0; rank < Dram::RanksPerChannel; ++rank) {
      if (!BitSet(RanksInUse(channel), rank)) continue;
      straddles |= PairStraddlesAClock(view, rank);
      roundTrip |= RoundTripAtItsEdge(view, rank);
      for (unsigned lane = 0; lane < view.LanesInUse(); ++lane) {
        for (const auto& direction : shifts_) {
          const Shifts& shifts = direction[channel][rank][lane];
          moved |= shifts.High - shifts.Low >= 1;
        }
      }
    }
  }
  std::vector<std::string_view> corners;
  if (straddles) corners.emplace_back("x16 bytes straddle a clock");
  if (roundTrip) corners.emplace_back("round trip at a half-clock edge");
  if (apart) corners.emplace_back("round trips far apart on the two channels");
  if (moved) corners.emplace_back("eyes moved with the terminations");
  return corners;
}

}  // namespace sim
