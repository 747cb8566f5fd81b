#pragma once

#include "tests/pei/support/wired_bench.h"

namespace vey::test {

// Trains the data bus alone: the electrical settings and the command bus stay as they are set up.
class TrainingBench : public WiredBench {
 public:
  explicit TrainingBench(std::string_view board) : WiredBench(board) {
    MemoryConfig& config = Policy<MemoryConfig>();
    config.TwoPassMode = TwoPassMode::Off;
    config.FeatureBits = {};
    TrainingEnables& on = config.TrainingEnables;
    on.DramTermination = on.DramDriveStrength = on.TxEqDrive = on.WriteDriveOffset = on.DriveHalves = false;
    on.RxCompOffset = on.RxEqualization = on.RxByteSettings = on.CommandVref = on.Turnaround = false;
  }

  // code(lane's truth, channel, rank, lane)
  void ForEachPath(auto code) {
    for (unsigned channel = 0; channel < Wires.Truth.size(); ++channel) {
      for (unsigned rank = 0; rank < sim::Dram::RanksPerChannel; ++rank) {
        for (unsigned lane = 0; lane < sim::LaneCount; ++lane) {
          code(Wires.Truth[channel].Ranks[rank].Lanes[lane], channel, rank, lane);
        }
      }
    }
  }

  sim::EyePosition ReadEye(unsigned channel, unsigned rank, unsigned lane) const {
    return Wires.View(channel).ReadEye(rank, lane, Wires.View(channel).QualityOfRank(rank));
  }
  sim::EyePosition WriteEye(unsigned channel, unsigned rank, unsigned lane) const {
    return Wires.View(channel).WriteEye(rank, lane, Wires.View(channel).QualityOfRank(rank));
  }

  const sim::DramRank& Rank(unsigned channel, unsigned rank) { return Board.Get<sim::Dram>().Rank(channel, rank); }
};

}  // namespace vey::test
