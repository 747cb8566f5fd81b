// The memory that a successful boot has left running.
#pragma once

#include "sim/boardsim/machine.h"

namespace sim {

struct MemorySummary {
  std::string Technology;
  u32 DataRate;  // MT/s
  u32 SizeMb;
  bool Ecc;
  u32 Cl, Trcd, Tras;  // as the controller has them, in clocks
};

MemorySummary SummarizeMemory(Machine& machine);

// One line for each module in use. Empty after an S3 resume, which does not report them.
std::vector<std::string> DescribeModules(Machine& machine);

}  // namespace sim
