// The PCH's PCIe root ports.
#pragma once

#include <deque>

#include "sim/board/pci.h"

namespace sim {

class RootPorts : public Device {
 public:
  struct Port {
    PciFunction& Function;
    bool HasPartner = false;  // without one the link never comes up
    u64 LinkUpAtNs = 0;
  };

  static constexpr u64 RetrainNs = 3'000'000;

  explicit RootPorts(Board& board);

  std::deque<Port> Ports;
};

}  // namespace sim
