#pragma once

#include "sim/board/board.h"

namespace sim {

// The POST display: port 0x81 holds the high byte, and a write to port 0x80 shows the code.
class PostPort : public Device {
 public:
  explicit PostPort(Board& board) : ports_(board.NewRegisters(0x10)) {
    ports_.OnWrite(0, [&](RegisterFile::Written written) {
      if (BitSet(written.Mask, 0)) board.ShowPostCode(ports_[0] & 0xFFFF);
    });
  }

  bool Decode(Cycle& cycle) override { return ports_.Decode(cycle, Space::Io, 0x80); }

 private:
  RegisterFile& ports_;
};

}  // namespace sim
