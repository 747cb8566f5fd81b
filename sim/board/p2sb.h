// The bridge from PCI to the sideband: it sends messages, places the HPET, and can be hidden.
#pragma once

#include <map>

#include "sim/board/hpet.h"
#include "sim/board/pci.h"

namespace sim {

class P2sb : public Device {
 public:
  static constexpr u32 SidebandBar = 0x10;
  static constexpr u32 HpetRequester = 0x70;  // the bus, device and function that the HPET's messages carry

  explicit P2sb(Board& board);

  void Reset(ResetKind kind) override;

  bool Hidden() const;
  // As the last reset left it, after an earlier boot phase had its say.
  bool HiddenAtReset() const { return hiddenAtReset_; }

  // Makes a function's configuration space answer to messages.
  void Route(u8 port, u8 fid, RegisterFile& config) { functions_[{port, fid}] = &config; }

  PciFunction& Function;
  bool HideAtReset;  // as an earlier boot phase may

 private:
  void PlaceHpet();
  void Deliver();

  Hpet& hpet_;
  std::map<std::pair<u8, u8>, RegisterFile*> functions_;
  bool hiddenAtReset_ = false;
};

}  // namespace sim
