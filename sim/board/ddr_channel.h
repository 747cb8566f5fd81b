// The wires between the DDR IO and the DRAM: their delays, skews and eyes, known to the board alone.
#pragma once

#include "sim/board/board.h"

namespace sim {

// Failed comparisons by byte lane and DQ bit.
using BitErrors = std::array<std::array<u32, 8>, 9>;

class DdrChannel : public Device {
 public:
  explicit DdrChannel(Board&) {}

  // What one run of the test engine finds on these ranks, with the registers as they are now.
  BitErrors ErrorsOfRun(unsigned /*channel*/, u8 /*rankMask*/) { return {}; }

  // Whether ordinary reads and writes get through on every rank and lane.
  bool CarriesTraffic() { return true; }

  bool Ideal = false;  // every setting works, trained or not
};

}  // namespace sim
