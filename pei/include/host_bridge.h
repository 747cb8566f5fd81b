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
  static constexpr Bit<0> Lock{};
  static constexpr Bit<1> IgdVgaDisable{};
  static constexpr Bit<2> Bit2{};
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

// CAPID0: what the part is fused for. A rate cap of 0 means none.
struct CapabilitiesA : Register<0xE4> {
  static constexpr Bit<0> Ddr3Allowed{};
  static constexpr Bit<3> MemoryOverclocking{};
  static constexpr Bit<11> NoIgd{};
  static constexpr Bit<12> OneChannel{};
  static constexpr Bit<14> OneDimmPerChannel{};
  static constexpr Bit<17> Needs2N{};
  static constexpr Field<20, 19> ChannelSizeLimit{};
  static constexpr Bit<22> DmiGen2Off{};
  static constexpr Bit<24> EccRequired{};
  static constexpr Bit<25> EccForbidden{};
};

struct CapabilitiesB : Register<0xE8> {
  static constexpr Bit<2> Lpddr3Allowed{};
  static constexpr Bit<3> Ddr4Allowed{};
  static constexpr Field<6, 4> Ddr3RateCap{};
  static constexpr Bit<15> DmiGen3Off{};
  static constexpr Bit<20> PegGen3Off{};
  static constexpr Field<23, 21> RateCap100{};  // with the 100 MHz reference, which 0 forbids
};

struct CapabilitiesC : Register<0xEC> {
  static constexpr Field<16, 14> Lpddr3RateCap{};
  static constexpr Field<19, 17> Ddr4RateCap{};
};

}  // namespace vey
