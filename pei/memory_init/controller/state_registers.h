// The registers that control the state of the whole controller and its DDR IO.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

// The fields adjoin without overlapping: bit 0, bits 1 to 16, bits 17 to 21. A seed thus has 16
// bits and sits one bit up, so 0x1234 appears as 0x2468 in the register.
struct Scrambler : ChannelRegister<0x2000, u32, 4> {
  static constexpr Bit<0> Enable{};
  static constexpr Field<16, 1> Seed{};
  static constexpr Field<21, 17> Field17{};
};

struct IoControl : McRegister<0x2008> {
  static constexpr Field<4, 0> Field0{};
  static constexpr Bit<5> Bit5{};
  static constexpr Field<9, 6> Field6{};
  static constexpr Bit<10> UsualLaneOrder{};
  static constexpr Bit<11> Lpddr3{};
  // Eight bits wide, so a map of 0xFF covers 0xFF000 of the register.
  static constexpr Field<19, 12> ChipSelectMap{};
  static constexpr Bit<20> Ddr4{};
  static constexpr Bit<22> IoOption{};
  static constexpr Bit<23> Bit23{};
};

struct ControllerOptions : McRegister<0x501C> {
  static constexpr Field<5, 4> Field4{};
  static constexpr Bit<30> Bit30{};
};

// The three requests clear themselves.
struct ControllerState : McRegister<0x5030> {
  static constexpr Bit<0> Bit0{};
  static constexpr Bit<3> Bit3{};
  static constexpr Bit<5> NormalModeAccepted{};
  static constexpr Bit<7> NormalMode{};
  static constexpr Bit<11> FirstPassRequest{};
  static constexpr Bit<12> SecondPassRequest{};
  static constexpr Bit<22> Bit22{};
  static constexpr Bit<24> IoReset{};
};

// An idle time has 16 bits, at most 65535; Release is the bit right above it.
struct PmControl : McRegister<0x5060> {
  static constexpr Field<15, 0> IdleTime{};
  static constexpr Bit<16> Release{};
};

struct PowerState : McRegister<0x5074> {
  static constexpr Bit<8> Busy{};
};

struct ThermalControl : McRegister<0x5880> {
  static constexpr Bit<0> Bit0{};
  static constexpr Bit<1> Bit1{};
  // The one field here wider than a bit. It takes 0 to 3, and a mode of 2 reads as 0x8 in the
  // register.
  static constexpr Field<3, 2> Mode{};
  static constexpr Bit<4> Bit4{};
  static constexpr Bit<5> Lock{};
  static constexpr Bit<6> Bit6{};
  static constexpr Bit<7> Bit7{};
  static constexpr Bit<8> Bit8{};
};

// 1 once memory init has completed. It survives a warm reset.
struct InitCompleted : McRegister<0x5D10, u64> {};

struct CompCycle : McRegister<0x5F08> {
  static constexpr Bit<0> Training{};
  static constexpr Field<4, 1> Field1{};
  static constexpr Bit<8> Start{};  // clears itself

  // Fits the four bits of Field1, which end at 15. In place it reads 0x14, because the field
  // starts at bit 1.
  static constexpr u8 UsualField1 = 10;
};

}  // namespace vey::mem
