#pragma once

#include <string>

#include "base/types.h"

namespace sim {

// What the firmware is doing when it shows this POST code.
std::string StepName(u16 postCode);

}  // namespace sim
