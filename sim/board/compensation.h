// The circuit that turns the compensation targets into drive, termination and slew codes.
#pragma once

#include "sim/board/board.h"

namespace sim {

class Compensation : public Device {
 public:
  explicit Compensation(Board& board);

  bool CodesStuckHigh = false;

 private:
  void RunCycle();

  RegisterFile& registers_;
};

}  // namespace sim
