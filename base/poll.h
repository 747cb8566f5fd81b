// Bounded waits on the hardware.
#pragma once

#include "base/hardware.h"

namespace vey {

// Asks up to `tries` times whether `holds`, with a pause after each no. True at the first yes.
bool PollUpTo(u32 tries, u32 pauseUs, auto holds) {
  for (; tries > 0; --tries) {
    if (holds()) return true;
    MicrosecondDelay(pauseUs);
  }
  return false;
}

}  // namespace vey
