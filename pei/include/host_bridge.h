// Configuration registers of the host bridge.
#pragma once

#include "pei/include/address_map.h"

namespace vey {

// The low half of a 64-bit register that places a window of the system agent.
template <u32 Offset>
struct WindowBar : Register<Offset> {
  static constexpr Bit<0> Enable{};
};

struct PxpEpBarAddress : WindowBar<0x40> {};
struct MchBarAddress : WindowBar<0x48> {};
struct DmiBarAddress : WindowBar<0x68> {};

template <typename Bar>
MmioBlock ReadWindow() {
  return {With(HostBridgePci.Read<Bar>(), Bar::Enable(false))};
}

// GGC
struct GraphicsControl : Register<0x50, u16> {
  static constexpr Bit<1> IgdVgaDisable{};
  static constexpr Field<7, 6> GttSize{};
  static constexpr Field<15, 8> StolenSize{};
};

// DEVEN. A function whose bit is clear is gone from configuration space.
template <BusWord T = u32>
struct DeviceEnable : Register<0x54, T> {
  static constexpr BitRange<> PegPort(u8 function) { return {static_cast<u8>(3 - function), 1}; }
  static constexpr Bit<4> Igd{};
  static constexpr Bit<14> ErrorCounters{};
};

}  // namespace vey
