// What training has to find out. Drawn from the seed; a test may change any of it. One clock is 128 ticks.
#pragma once

#include "sim/board/dram.h"

namespace sim {

inline constexpr unsigned LaneCount = 9;

template <typename T>
using ByLane = std::array<T, LaneCount>;
template <typename T>
using ByBit = std::array<T, 8>;

// An ellipse for each DQ bit. Its half axes are those at the best electrical settings, in register steps.
struct EyeTruth {
  int Timing;
  int Vref;
  double HalfWidth;
  double HalfHeight;
  ByBit<int> TimingSkew;
  ByBit<int> VrefSkew;
};

// One byte lane of one rank. The times hold for a clock phase of 64, and follow the clock one for one.
struct RankLaneTruth {
  int FirstReadEdge;  // from the read command, less the CAS latency
  int WriteStrobe;
  EyeTruth Read;
  EyeTruth Write;
  int BestRxEqualization;
};

enum class Stuck { No, Low, High };

struct LaneTruth {
  int BestTxEqualization, BestDrive, BestSlew;     // the last two as compensation code plus offset
  int BestTermination, BestRxSetting, BestRxBias;  // the first likewise
  int StrobeComparatorOffset;
  // The DRAM's terminations move the crossing points of the data as well as closing the eye: while the termination
  // is much stronger than its best, the eye's centre lies this many steps later, and as far the other way while it is
  // much weaker.
  int ReadShift, WriteShift;
  Stuck ReadStrobe = Stuck::No;
  Stuck LevelingFeedback = Stuck::No;
  u8 ShortedBits = 0;  // these follow each other in CA training
};

struct RankTruth {
  ByLane<RankLaneTruth> Lanes;
  int ControlSkew;  // the best control phase, from the clock
};

// How many clocks each turnaround can be shorter than its nominal value.
struct TurnaroundSlack {
  int SameRank, OtherRank, OtherDimm;
};

struct ChannelTruth {
  std::array<RankTruth, Dram::RanksPerChannel> Ranks;
  ByLane<LaneTruth> Lanes;

  std::array<int, 2> CommandSkew;  // the best phase of each command group or half, from the clock
  int SecondClockSkew;             // LPDDR3
  double ControlHalfWidth;
  double CommandHalfWidth;  // at one clock a command
  int CommandVref;
  double CommandVrefHalfHeight;
  int BestCommandSlew, BestCommandDrive, BestCommandSetting;

  double BestWriteOhms;        // of the termination at the rank written
  double BestIdleConductance;  // of the other ranks' termination, in units of 1/240 ohm
  unsigned BestDramDrive;      // 0 is the default strength

  TurnaroundSlack ReadToWrite, WriteToRead, WriteToWrite;
  int RoundTripMargin = 1;  // the round trip must exceed the latest first read edge by this many half clocks
};

ChannelTruth DrawChannel(const Description& board, DramType type, unsigned channel);

// Now and then the read data of one channel comes back so much later than that of the other that a rank's round trips
// on the two lie many clocks apart.
void DrawChannelsApart(const Description& board, std::array<ChannelTruth, Dram::Channels>& channels);

// How far the process of this part moves every drive and termination code of the compensation circuit, and with it
// the codes that the board's traces want. Now and then a part lies near a corner of the process.
int DrawProcessShift(const Description& board);

bool IsMobile(const Description& board);

}  // namespace sim
