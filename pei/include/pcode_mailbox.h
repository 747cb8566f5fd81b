// The mailbox of the processor's power controller. Both the module and the platform's memory services use it.
#pragma once

#include "pei/include/host_bridge.h"

namespace vey {

// Both are in MCHBAR.
struct PcodeData : Register<0x5DA0> {};
struct PcodeInterface : Register<0x5DA4> {
  static constexpr Field<7, 0> Completion{};
  static constexpr Bit<31> Busy{};
};

}  // namespace vey
