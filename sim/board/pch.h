// The PCH's identity, and those of its devices that are little more than storage: LPC, SATA, trace hub, RTC.
#pragma once

#include "sim/board/pci.h"

namespace sim {

class Pch : public Device {
 public:
  explicit Pch(Board& board);

  bool Decode(Cycle& cycle) override;

  const bool IsLp;
  const bool IsSecondGeneration;
  PciFunction& Lpc;
  PciFunction& Sata;
  PciFunction& TraceHub;
  RegisterFile& TraceHubWindow;
  std::array<u8, 128> Rtc{};

 private:
  u8 rtcIndex_ = 0;
};

}  // namespace sim
