// Compensation: the targets that firmware sets, and the codes that a comp cycle derives from them.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

struct DataCompCodes : McRegister<0x3A00> {
  static constexpr Field<5, 0> DriveUp{};
  static constexpr Field<5, 2> DriveUpCoarse{};
  static constexpr Field<14, 9> DriveDown{};
  static constexpr Field<14, 11> DriveDownCoarse{};
  static constexpr Field<24, 20> Slew{};
  static constexpr Field<31, 26> Code2{};
};

struct OdtCompCodes : McRegister<0x3A04> {
  static constexpr Field<5, 0> Up{};
  static constexpr Field<31, 26> Down{};
};

template <u32 Offset>
struct GroupCompCodes : McRegister<Offset> {
  static constexpr Field<5, 0> Slew{};
  static constexpr Field<17, 12> DriveUp{};
  static constexpr Field<23, 18> DriveDown{};
};
using CommandCompCodes = GroupCompCodes<0x3A08>;
using ControlCompCodes = GroupCompCodes<0x3A0C>;

struct ClockCompCodes : McRegister<0x3A10> {
  static constexpr Field<4, 0> Slew{};
  static constexpr Field<16, 11> DriveUp{};
  static constexpr Field<22, 17> DriveDown{};
};

// The drive and termination targets are signed.
struct CompTargetsA : McRegister<0x3A14> {
  static constexpr Bit<3> Mode{};             // set: the termination does without its fixed segments
  static constexpr Field<9, 4> OdtBalance{};  // the down code less the up code
  static constexpr Bit<10> OdtBalanceValid{};
  static constexpr Field<14, 11> DataDrive{};
  static constexpr Field<19, 15> DataOdt{};
  static constexpr Field<23, 20> CommandDrive{};
  static constexpr Field<27, 24> ControlDrive{};
  static constexpr Field<31, 28> ClockDrive{};
};

// A target t aims at (scale / 2 - t) / (scale / 2 + t) times the resistor.
inline constexpr i32 DriveTargetScale = 64;
inline constexpr i32 OdtTargetScale = 96;

// Each field is a SlewTarget.
struct CompTargetsB : McRegister<0x3A18> {
  static constexpr Field<4, 0> DataSlew{};
  static constexpr Field<9, 5> CommandSlew{};
  static constexpr Field<14, 10> ControlSlew{};
  static constexpr Field<19, 15> ClockSlew{};
  static constexpr Bit<25> HighVdd{};
  static constexpr Bit<26> LowVdd{};
  static constexpr Field<28, 27> Field27{};
};

struct CompControl : McRegister<0x3A28> {
  static constexpr Bit<0> DesktopDdr4{};
  static constexpr Bit<1> Mobile{};
  static constexpr Field<11, 8> Field8{};
  static constexpr Field<16, 12> Field12{};
  static constexpr Field<19, 17> ReceiverBias{};
  static constexpr Bit<23> Bit23{};
};

// Into how many delay cells one data period is divided.
struct SlewTarget {
  static constexpr Field<3, 0> CellsLessOne{};
  static constexpr Bit<4> Fine{};  // clear: twice as many cells
};

}  // namespace vey::mem
