// The SPI controller.
#pragma once

#include "pei/include/address_map.h"

namespace vey {

struct SpiBar : PciBar0 {
  static constexpr Field<31, 12> Base{};
};

// The registers below are in this block.
inline MmioBlock SpiRegisters() { return {SpiPci.Read<SpiBar>() & SpiBar::Base.Mask}; }

struct SpiCycleControl : Register<0x04> {
  static constexpr Bit<0> Done{};  // write 1 to clear, like Error
  static constexpr Bit<1> Error{};
  static constexpr Bit<5> InProgress{};
  static constexpr Bit<11> StatusWriteLocked{};
  static constexpr Bit<16> Go{};
  static constexpr Field<20, 17> Type{};
  static constexpr Field<29, 24> BytesMinusOne{};
};

struct SpiFlashAddress : Register<0x08> {
  static constexpr Field<26, 0> Linear{};
};

inline constexpr u32 SpiDataOffset = 0x10;
inline constexpr u32 SpiDataSize = 64;

struct SpiBiosReadAccess : Register<0x50, u8> {};
struct SpiBiosWriteAccess : Register<0x51, u8> {};

// One for each region, in units of 4 KiB. An unused region has its limit below its base.
struct SpiRegion : Register<0x54> {
  static constexpr Field<14, 0> Base{};
  static constexpr Field<30, 16> Limit{};
};

// A window on the controller's copy of the flash descriptor.
struct SpiDescriptorSelect : Register<0xB4> {
  static constexpr Field<14, 2> Dword{};
};
struct SpiDescriptorData : Register<0xB8> {};

// One for each component.
struct SpiCapabilities : Register<0xC4> {
  static constexpr Bit<29> Erases64Kb{};
};

}  // namespace vey
