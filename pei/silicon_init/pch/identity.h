// Which PCH this is. The module runs from flash and can remember nothing, so every answer comes from the LPC bridge.
#pragma once

#include "base/types.h"

namespace vey {

enum class PchSeries : u8 { H = 1, Lp = 2, Unknown = 3 };
enum class PchGeneration : u8 { First = 1, Second = 2, Unknown = 3 };

// Named by family and revision id.
enum class PchStepping : u8 {
  H10 = 0x01,
  H20 = 0x02,
  H30 = 0x03,
  H31 = 0x04,
  Lp10 = 0x23,
  Lp11 = 0x24,
  Lp20 = 0x25,
  Lp21 = 0x26,
  SecondH00 = 0x40,
  Unknown = 0x41,
};

inline constexpr u8 MaxRootPorts = 24;
inline constexpr u8 RootPortsPerController = 4;

bool IsKnownPch();
PchSeries QueryPchSeries();
PchGeneration QueryPchGeneration();
PchStepping QueryPchStepping();

inline bool IsPchLp() { return QueryPchSeries() == PchSeries::Lp; }

// Both are 0 on an unknown PCH.
u8 PchRootPortCount();
u8 PchSataPortCount();

// Root-port controllers. An unknown PCH counts as a first-generation H.
u8 GetPchPortCount();

}  // namespace vey
