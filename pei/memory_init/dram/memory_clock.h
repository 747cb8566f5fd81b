// Starts the memory clock.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

struct ClockRequest : McRegister<0x5E00> {
  static constexpr Field<3, 0> Ratio{};
  static constexpr Bit<4> RefClk100{};
  static constexpr Bit<5> RatioPlus16{};
  static constexpr Bit<8> OddRatio{};
  static constexpr Bit<31> Busy{};
};

// All zero until the clock runs.
struct ClockStatus : McRegister<0x5E04> {
  static constexpr Field<3, 0> Ratio{};
  static constexpr Bit<5> RatioPlus16{};
  static constexpr Bit<8> OddRatio{};
};

// The ratio that a cold boot asks for: the policy's, or that of the data rate chosen.
u8 ChooseRatio(const MemInitContext& context);

// A clock that already runs is taken as it is. MemStatusFrequency when the clock does not lock at the ratio asked for.
MemInitStatus SetMemoryFrequency(MemInitContext& context);

// MemStatusTimeout when the controller never reports that its clock is stable.
MemInitStatus WaitMcReady(MemInitContext& context);

}  // namespace vey::mem
