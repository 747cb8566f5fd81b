// Integrated graphics.
#pragma once

#include <map>

#include "sim/board/pci.h"

namespace sim {

class Graphics : public Device {
 public:
  explicit Graphics(Board& board);

  bool Decode(Cycle& cycle) override;
  void Reset(ResetKind) override { Mmio.clear(); }

  PciFunction& Function;
  std::map<u32, u32> Mmio;  // dwords, by offset
};

}  // namespace sim
