// What boardsim prints.
#pragma once

#include "sim/boardsim/machine.h"

namespace sim {

// Prints each step of a boot as it ends, with the virtual time that it took.
class StepPrinter {
 public:
  explicit StepPrinter(Board& board);
  ~StepPrinter();

 private:
  void EndStep();

  Board& board_;
  std::string step_;
  u16 postCode_ = 0;
  u64 startNs_ = 0;
};

// Both describe the boot that the machine has just made.
void PrintReport(Machine& machine, const BootResult& boot);
std::string JsonReport(Machine& machine, const BootResult& boot);

}  // namespace sim
