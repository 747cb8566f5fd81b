// The four generic I/O ranges that the LPC bridge forwards.
#pragma once

#include <array>

#include "uefi/status.h"

namespace vey {

struct LpcIoRange {
  u32 Base;
  u32 Length;
  bool Enabled;

  constexpr u32 End() const { return Base + Length; }
  constexpr bool Contains(LpcIoRange other) const { return Base <= other.Base && End() >= other.End(); }
};

std::array<LpcIoRange, 4> GetLpcIoDecodeRanges();

// Forwards the POST ports, 0x80 to 0x8F. OutOfResources when no range is free; Unsupported once decoding is locked.
Status SetLpcIoDecodeRange();

// Removes a range of just those ports. One that was widened to hold them stays.
void ClearLpcIoDecodeRange();

}  // namespace vey
