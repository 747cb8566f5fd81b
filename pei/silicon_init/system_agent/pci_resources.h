// Temporary bus numbers, and the memory space that a function asks for.
#pragma once

#include "pei/include/pci.h"

namespace vey {

// The configuration space of any higher bus would lie in the PCH's private window.
inline constexpr u8 HighestBus = (SidebandBase - PciExpressBase) / PciExpressOffset(1, 0, 0) - 1;

// The subordinate bus of a bridge while the buses below it are still being counted.
inline constexpr u8 AllBuses = 0xFF;

enum class DisplayKind { None, BehindPeg, BehindPch };

// A sum that does not fit must still read as a great demand.
constexpr u32 AddMmioBytes(u32 a, u32 b) { return b > ~a ? ~0u : a + b; }

// Numbers the bridges below a bus depth first, as far as HighestBus allows. Returns the highest number in use.
u8 AssignBridgeBuses(u8 bus);

// Takes the numbers away from all bridges on the buses 1 to `lastBus`.
void ReleaseBridgeBuses(u8 lastBus);

// The bytes of a function's memory BARs; 0 for a bridge.
u32 SizeDeviceBars(MmioBlock function);

}  // namespace vey
