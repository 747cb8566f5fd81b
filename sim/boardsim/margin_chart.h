#pragma once

#include <string>

#include "sim/board/ddr_channel.h"

namespace sim {

// For each lane of each channel's first rank: the window that training measured, drawn over the true one.
std::string MarginChart(const DdrChannel& wires);

}  // namespace sim
