// The processor's PCIe graphics ports, and the cards in their slots.
#pragma once

#include <deque>

#include "sim/board/host_bridge.h"
#include "sim/board/link_coefficients.h"
#include "sim/board/pci_card.h"

namespace sim {

class Peg : public Device {
 public:
  // How a link gives way under strain, by what it takes to bring it back.
  enum class Damage { None, SpeedUntilRetrain, WidthUntilReset, WidthForGood };

  struct Port {
    PciFunction& Function;
    u8 FirstLane;  // before lane reversal
    u8 LaneCount;
    PciCard* Card = nullptr;
    std::function<bool()> CanTrain = [] { return true; };

    u8 Speed = 0;
    u8 Width = 0;  // 0 while the link is down
    bool Equalized = false;
    u64 TrainingUntilNs = 0;
    Damage Suffered = Damage::None;
  };

  explicit Peg(Board& board);

  void Reset(ResetKind kind) override;

  // The lanes that carry a port's traffic.
  std::vector<unsigned> PhysicalLanes(const Port& port) const;
  void Harm(Port& port, Damage damage);

  std::deque<Port> Ports;
  RegisterFile& LaneRegisters;        // the configuration space of function 0
  std::array<int, 16> PresetInUse{};  // by physical lane, since the link last trained
  int ResetPulses = 0;

 private:
  void FitCard(Port& port, CardDescription card);
  void ModelLink(Port& port);
  void ModelResetSignal();
  void Detect(Port& port);
  void Retrain(Port& port);

  LinkCoefficients coefficients_;
  Board& board_;
  bool inReset_ = false;
};

}  // namespace sim
