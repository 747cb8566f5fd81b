#include "sim/board/channel/truth.h"

#include <climits>

#include "sim/board/random.h"

namespace sim {
namespace {

constexpr int TimingReach = 31;  // of the offset registers

// The clock passes the devices in this order: the ECC device sits in the middle of the module.
constexpr ByLane<int> FlyByPosition = {0, 1, 2, 3, 5, 6, 7, 8, 4};

ByBit<int> DrawSkews(Random& random, int limit) {
  ByBit<int> skews;
  for (int& skew : skews) skew = random.Between(-limit, limit);
  return skews;
}

// Now and then the latest read edge of a rank lies within a few ticks of a half clock, where the round trip that it
// needs goes up by one.
void MoveLatestReadEdge(Random& random, RankTruth& rank) {
  if (random.Between(0, 2) != 0) return;
  int latest = 0;
  for (const RankLaneTruth& path : rank.Lanes) latest = std::max(latest, path.FirstReadEdge);
  const int shift = ((random.Between(-2, 2) - latest) % 64 + 96) % 64 - 32;
  for (RankLaneTruth& path : rank.Lanes) path.FirstReadEdge += shift;
}

void DrawFlightTimes(Random& random, Random& corners, ChannelTruth& truth) {
  const int readEdge = random.Between(1100, 1780);
  const int writeStrobe = random.Between(204, 540);
  const int readFlyBy = random.Between(4, 20);
  const int writeFlyBy = random.Between(3, 12);
  int dimmDelay = 0;
  int controlSkew = 0;
  for (unsigned rank = 0; rank < truth.Ranks.size(); ++rank) {
    if (rank % 2 == 0) {
      dimmDelay = random.Between(0, 40);
      controlSkew = random.Between(-7, 7);
    }
    truth.Ranks[rank].ControlSkew = controlSkew + random.Between(-1, 1);
    for (unsigned lane = 0; lane < LaneCount; ++lane) {
      RankLaneTruth& path = truth.Ranks[rank].Lanes[lane];
      path.FirstReadEdge = readEdge + dimmDelay + FlyByPosition[lane] * readFlyBy + random.Between(-10, 10);
      path.WriteStrobe = writeStrobe + dimmDelay + FlyByPosition[lane] * writeFlyBy + random.Between(-8, 8);
    }
    MoveLatestReadEdge(corners, truth.Ranks[rank]);
  }
}

// Around a timing of 0. The whole eye lies within reach of a sweep, and only a wide one has much skew.
EyeTruth DrawEye(Random& random, int vref, int halfHeight) {
  const int halfWidth = random.Between(13, 24);
  const int skew = std::min(halfWidth / 5, 4);
  const int offCentre = std::min(TimingReach - halfWidth - skew, 10);
  return {.Timing = random.Between(-offCentre, offCentre),
          .Vref = vref,
          .HalfWidth = static_cast<double>(halfWidth),
          .HalfHeight = static_cast<double>(halfHeight),
          .TimingSkew = DrawSkews(random, skew)};
}

// The processor has one read Vref for each lane. Only DDR4 has a write Vref for each device, in coarser steps.
void DrawEyes(Random& random, ChannelTruth& truth, DramType type) {
  const bool ddr4 = type == DramType::Ddr4;
  const int channelWriteVref = ddr4 ? random.Between(-2, 2) : random.Between(-8, 8);
  const int channelWriteHeight = random.Between(26, 32);
  for (unsigned lane = 0; lane < LaneCount; ++lane) {
    const int readVref = random.Between(-8, 8);
    const ByBit<int> comparators = DrawSkews(random, 4);
    for (RankTruth& rank : truth.Ranks) {
      RankLaneTruth& path = rank.Lanes[lane];
      path.Read = DrawEye(random, readVref, random.Between(24, 27));
      path.Read.Timing += 32;
      path.Read.VrefSkew = comparators;
      const int writeVref = channelWriteVref + (ddr4 ? random.Between(-4, 4) : random.Between(-2, 2));
      path.Write = DrawEye(random, writeVref, ddr4 ? random.Between(14, 18) : channelWriteHeight);
      path.BestRxEqualization = random.Between(2, 7);
    }
  }
}

// Beyond the end of its field the circuit can do no better than the last code.
int Code(int wanted) { return std::clamp(wanted, 0, 63); }

void DrawBestSettings(Random& random, ChannelTruth& truth, bool mobile, bool twoDimms, int process) {
  for (LaneTruth& lane : truth.Lanes) {
    lane = {
        .BestTxEqualization = random.Between(8, 13),
        .BestDrive = Code(32 + process + (mobile ? random.Between(-8, 0) : random.Between(-7, 7))),
        .BestSlew = 16 + random.Between(-6, 4),
        .BestTermination = Code(32 + process + random.Between(-3, 7)),
        .BestRxSetting = mobile ? random.Between(8, 10) : random.Between(9, 14),
        .BestRxBias = random.Between(1, 3),
        .StrobeComparatorOffset = random.Between(-6, 6),
    };
  }
  truth.BestWriteOhms = random.Between(80, 160);
  truth.BestIdleConductance = twoDimms ? random.Between(4, 8) : random.Between(0, 2);
  truth.BestDramDrive = random.Between(0, 1);
  truth.BestCommandSlew = random.Between(24, 40);
  truth.BestCommandDrive = Code(32 + process + random.Between(-8, 8));
  truth.BestCommandSetting = random.Between(0, 3);
}

void DrawCommandBus(Random& random, ChannelTruth& truth, DramType type) {
  // LPDDR3 commands run at twice the clock rate, so their best phase lies a quarter clock later.
  const bool lpddr3 = type == DramType::Lpddr3;
  for (int& skew : truth.CommandSkew) skew = lpddr3 ? 32 + random.Between(-6, 6) : random.Between(-9, 9);
  truth.SecondClockSkew = lpddr3 ? random.Between(-2, 2) : 0;
  truth.ControlHalfWidth = 28;
  truth.CommandHalfWidth = 27;
  truth.CommandVrefHalfHeight = 34;
}

}  // namespace

void DrawChannelsApart(const Description& board, std::array<ChannelTruth, Dram::Channels>& channels) {
  Random corners(board.Seed, "round trips apart");
  if (corners.Between(0, 3) != 0) return;
  const unsigned late = corners.Between(0, 1);
  const int apart = 64 * corners.Between(9, 10);
  const auto edges = [](const ChannelTruth& truth) {
    int earliest = INT_MAX, latest = 0;
    for (const RankTruth& rank : truth.Ranks) {
      for (const RankLaneTruth& path : rank.Lanes) {
        earliest = std::min(earliest, path.FirstReadEdge);
        latest = std::max(latest, path.FirstReadEdge);
      }
    }
    return std::pair(earliest, latest);
  };
  // Both move by whole half clocks, so that each edge keeps its place within one: the early channel to the soonest
  // that the draw gives, the late one that far after it, but no later than the latest.
  const auto move = [](ChannelTruth& truth, int halfClocks) {
    for (RankTruth& rank : truth.Ranks) {
      for (RankLaneTruth& path : rank.Lanes) path.FirstReadEdge += 64 * halfClocks;
    }
  };
  constexpr int Soonest = 1090, Latest = 2000;
  const auto [earlyFirst, earlyLast] = edges(channels[1 - late]);
  const int lateLast = edges(channels[late]).second;
  if (lateLast - earlyLast >= apart) return;
  const int early = -std::max(earlyFirst - Soonest, 0) / 64;
  move(channels[1 - late], early);
  const int wanted = earlyLast + 64 * early + apart;
  move(channels[late], std::min(wanted - lateLast + 63, Latest - lateLast) / 64);
}

bool IsMobile(const Description& board) { return Bits(board.Processor.Signature, 16, 16) == 0; }

int DrawProcessShift(const Description& board) {
  Random random(board.Seed, "process");
  if (random.Between(0, 2) != 1) return 0;
  return (random.Between(0, 1) == 0 ? -1 : 1) * random.Between(18, 26);
}

ChannelTruth DrawChannel(const Description& board, DramType type, unsigned channel) {
  Random random(board.Seed, channel == 0 ? "channel 0" : "channel 1");
  // The corners have a stream of their own, so that the other draws stay what they were without them.
  Random corners(board.Seed, channel == 0 ? "channel 0 corners" : "channel 1 corners");
  ChannelTruth truth{};
  DrawFlightTimes(random, corners, truth);
  DrawEyes(random, truth, type);
  DrawBestSettings(random, truth, IsMobile(board), board.Slots[2 * channel] && board.Slots[2 * channel + 1],
                   DrawProcessShift(board));
  DrawCommandBus(random, truth, type);
  for (TurnaroundSlack* slack : {&truth.ReadToWrite, &truth.WriteToRead, &truth.WriteToWrite}) {
    *slack = {random.Between(0, 1), random.Between(0, 1), random.Between(0, 1)};
  }
  for (LaneTruth& lane : truth.Lanes) {
    lane.ReadShift = corners.Between(-1, 1);
    lane.WriteShift = corners.Between(-1, 1);
  }
  // One generator may serve both channels.
  truth.CommandVref = Random(board.Seed, "command Vref").Between(-10, 10) + random.Between(-1, 1);
  return truth;
}

}  // namespace sim
