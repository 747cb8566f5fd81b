// The circuit that turns the compensation targets into drive, termination and slew codes.
#pragma once

#include "sim/board/board.h"

namespace sim {

class Compensation : public Device {
 public:
  explicit Compensation(Board& board);

  bool CodesStuckHigh = false;
  // A drive or termination code came within a few steps of an end of its field since the last reset.
  bool CodeNearFieldEnd = false;

  void Reset(ResetKind) override { CodeNearFieldEnd = false; }

 private:
  void RunCycle();

  RegisterFile& registers_;
  int processShift_;
};

}  // namespace sim
