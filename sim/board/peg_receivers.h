// The receivers of the PEG lanes: how much strain each takes with each preset, and the counters of their errors.
#pragma once

#include "sim/board/peg.h"

namespace sim {

class PegReceivers : public Device {
 public:
  using PerPreset = std::array<int, LinkCoefficients::NoPreset + 1>;

  struct Lane {
    int BestPreset;
    PerPreset Margin;           // the strain at which errors set in; a margin step is about 20
    PerPreset OffsetTolerance;  // how far the analog codes may move
    std::array<u32, 2> TrainedCodes;
    std::array<u32, 2> Codes;
  };

  explicit PegReceivers(Board& board);

  bool Decode(Cycle& cycle) override;
  void Reset(ResetKind kind) override;

  std::array<Lane, 16> Lanes{};                  // physical
  Peg::Damage BeyondMargin = Peg::Damage::None;  // what strain beyond a lane's margin does to its link

 private:
  void ModelAnalogPort(unsigned bundle);
  void ModelCounter(Peg::Port& port);
  int Strain(unsigned lane) const;
  double ErrorsPerMs(unsigned lane) const;
  void OnStrain(unsigned lane);

  Board& board_;
  Peg& peg_;
  PciFunction& counterDevice_;
  RegisterFile& counters_;
};

}  // namespace sim
