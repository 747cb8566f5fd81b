// What the later boot phases rely on, judged at the end of a boot that succeeded: the ME has been told where its
// memory is, the P2SB is as the boot found it and decodes where it should, the links run as their settings code, and
// the memory map registers and the HOB list agree with the DRAM fitted and with each other.
#pragma once

#include "sim/boardsim/machine.h"

namespace sim {

// One line for each check that fails, starting with the check's name. Empty when all is well.
std::vector<std::string> CheckEndState(Machine& machine, PowerEvent event);

}  // namespace sim
