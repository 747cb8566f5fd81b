// The wires between the DDR IO and the DRAM. Their delays, skews and eyes are known to the board alone, and decide
// the result of every test.
#pragma once

#include "sim/board/channel/view.h"

namespace sim {

// Failed comparisons by byte lane and DQ bit.
using BitErrors = ByLane<ByBit<u32>>;

// The largest distance of each setting from the truth, over all ranks and lanes, in register steps.
struct TrainingErrors {
  double ReceiveEnable, WriteStrobe, ReadTiming, WriteTiming, ReadVref, WriteVref, Command, Control;

  bool operator==(const TrainingErrors&) const = default;
};

// Timings of a lane, in steps from the centre of its eye.
struct LaneWindow {
  double Low, High;  // between these the firmware has seen it pass, since the eye last changed
  double HalfWidth;  // what all its bits truly share
  double Setting;
};

// A gap or latency as programmed, beside the least that the channel takes, in its register's steps.
struct Slack {
  unsigned Channel;
  std::string_view Name;         // a turnaround, or "round_trip"
  std::optional<unsigned> Rank;  // of a round trip
  int Value, Floor;
  std::optional<int> Rated;  // the least that the devices' ratings allow, where JEDEC gives one for the gap
};

class DdrChannel : public Device {
 public:
  explicit DdrChannel(Board& board);

  // What one run of the test engine finds on these ranks, with the registers as they are now.
  BitErrors ErrorsOfRun(unsigned channel, u8 rankMask);

  // Whether ordinary reads and writes get through on every rank and lane.
  bool CarriesTraffic();

  // --- For reports and tests

  ChannelView View(unsigned channel) const { return {registers_, dram_, board_, Truth[channel], type_, channel}; }
  // Those that are fitted, and that the controller knows of.
  u8 RanksInUse(unsigned channel) const;
  TrainingErrors WorstErrors() const;
  // Over the ranks in use: what their timings break of their devices' ratings and of JEDEC's rules.
  std::vector<std::string> BrokenTimingRules() const;
  // Of every turnaround that traffic to the ranks in use exercises, and of each rank's round trip.
  std::vector<Slack> Slacks() const;
  enum Direction { Read, Write };
  LaneWindow Window(Direction direction, unsigned channel, unsigned rank, unsigned lane) const;
  // The thresholds near which this board's truth lies, of those that the firmware decides on.
  std::vector<std::string_view> Corners() const;

  std::array<ChannelTruth, Dram::Channels> Truth;
  // Every test passes: for tests of code that lies around training.
  bool Ideal = false;

 private:
  struct Seen {
    double EyeHalfWidth, Low, High;
    void Add(const EyePosition& eye);
  };

  void TestRank(const ChannelView& view, unsigned rank, bool crowded, BitErrors& errors);

  const RegisterFile& registers_;
  const Dram& dram_;
  const Description& board_;
  DramType type_;
  std::array<std::array<std::array<ByLane<Seen>, Dram::RanksPerChannel>, Dram::Channels>, 2> seen_{};
  // The range over which the terminations have moved each eye so far.
  struct Shifts {
    double Low = 0, High = 0;
  };
  std::array<std::array<std::array<ByLane<Shifts>, Dram::RanksPerChannel>, Dram::Channels>, 2> shifts_{};
};

// None inside the eye; outside, eight times as many with each step.
ByBit<u32> ErrorsOfEye(const EyePosition& eye);

}  // namespace sim
