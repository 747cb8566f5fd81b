// The registers of the command, control and clock groups of the DDR IO. A PI is a phase interpolator: a delay in
// 128ths of a clock.
#pragma once

#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

// One PI for each half of the group's signals.
template <u32 Offset>
struct CommandPiRegister : GroupRegister<Offset> {
  static constexpr FieldArray<6, 0> Half{};
};
struct Command1Pi : CommandPiRegister<0x1408> {};
struct Command2Pi : CommandPiRegister<0x1A08> {};
struct Command3Pi : CommandPiRegister<0x1208> {};
struct AllCommandPis : CommandPiRegister<0x3208> {};  // writes groups 1 and 2

// One PI for each rank.
template <u32 Offset>
struct RankPiRegister : GroupRegister<Offset> {
  static constexpr FieldArray<6, 0> Rank{};
};
struct ClockPi : RankPiRegister<0x180C> {};
struct ControlPi : RankPiRegister<0x1C18> {};
struct ControlPi2 : RankPiRegister<0x1218> {};
struct AllControlPis : RankPiRegister<0x3418> {};  // writes both
struct BothChannelsClockPi : McRegister<0x390C> {};

// Signed offsets to the codes that compensation finds.
template <u32 Offset>
struct GroupCompOffsetRegister : GroupRegister<Offset> {
  static constexpr Field<4, 0> Slew{};
  static constexpr Field<12, 9> DriveUp{};
  static constexpr Field<16, 13> DriveDown{};
};
struct Command1CompOffset : GroupCompOffsetRegister<0x1404> {};
struct Command2CompOffset : GroupCompOffsetRegister<0x1A04> {};
struct AllCommandCompOffsets : GroupCompOffsetRegister<0x3204> {};
struct AllControlCompOffsets : GroupRegister<0x3414> {};
struct ClockCompOffset : GroupRegister<0x1808> {};

template <u32 Offset>
struct GroupConfigRegister : GroupRegister<Offset> {
  static constexpr Field<2, 0> Field0{};
  static constexpr Bit<4> Bit4{};
  static constexpr Field<14, 13> Field13{};
  static constexpr Field<16, 15> Field15{};
  static constexpr Field<20, 17> Field17{};
  static constexpr Bit<27> HighVdd{};
  static constexpr Bit<28> IoOption{};
  static constexpr Bit<29> Lpddr{};
};
struct ClockConfig : GroupConfigRegister<0x1810> {};
struct Command1Config : GroupConfigRegister<0x140C> {};
struct Command2Config : GroupConfigRegister<0x1A0C> {};
struct AllCommandConfigs : GroupConfigRegister<0x320C> {};  // writes groups 1 and 2
struct ControlConfig : GroupConfigRegister<0x1C1C> {};
struct ControlConfig2 : GroupConfigRegister<0x121C> {};

template <u32 Offset>
struct RankEnableRegister : GroupRegister<Offset> {
  static constexpr Field<3, 0> Ranks{};
  static constexpr Field<5, 4> OdtOff{};
};
struct ClockRanks : RankEnableRegister<0x1800> {};
struct ControlRanks : RankEnableRegister<0x1C20> {};
struct ControlRanks2 : RankEnableRegister<0x1220> {};

}  // namespace vey::mem
