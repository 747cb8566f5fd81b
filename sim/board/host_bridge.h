// The host bridge and the register windows that it opens. Other devices give those registers their behaviour.
#pragma once

#include "sim/board/pci.h"

namespace sim {

class HostBridge : public Device {
 public:
  explicit HostBridge(Board& board);

  bool Decode(Cycle& cycle) override;

  // By its bit in DEVEN.
  bool IsDeviceEnabled(unsigned bit) const;
  void FuseOffDevice(unsigned bit);

  RegisterFile& Config;
  RegisterFile& MchBar;
  RegisterFile& DmiBar;
  RegisterFile& PxpEpBar;
  RegisterFile& GdxcBar;

 private:
  u32 fusedOff_ = 0;

  static bool DecodeWindow(Cycle& cycle, RegisterFile& window, u32 bar);
};

}  // namespace sim
