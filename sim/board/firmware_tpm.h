// Locality 0 of the TPM.
#pragma once

#include "sim/board/board.h"

namespace sim {

class FirmwareTpm : public Device {
 public:
  explicit FirmwareTpm(Board& board);

  bool Decode(Cycle& cycle) override { return Registers.Decode(cycle, Space::Memory, 0xFED40000); }

  RegisterFile& Registers;
  bool Established = false;  // a secure environment has run
  bool GrantsLocality = true;
  std::vector<u32> Handshakes;  // the values that it was handed
};

}  // namespace sim
