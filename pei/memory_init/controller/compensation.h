// Drive, termination and slew follow codes that the hardware derives from the board's resistors and from targets.
#pragma once

#include "pei/memory_init/context.h"
#include "pei/memory_init/setting_codes.h"

namespace vey::mem {

enum class CompTargetKind : u8 {
  CompDataOdt,
  CompDataDrive,
  CompCmdDrive,
  CompCtlDrive,
  CompClkDrive,
  CompDataSlew,
  CompCmdSlew,
  CompCtlSlew,
  CompClkSlew,
  CompMode,
};
using enum CompTargetKind;

// For CompDataOdt: whether to change the mode when the code comes near an end of its range.
enum class AdjustMode : bool { No, Yes };

// Writes one target, runs a comp cycle and returns the code that results.
u8 SetCompTarget(MemInitContext& context, CompTargetKind kind, i8 value, Store store,
                 AdjustMode adjust = AdjustMode::No);

// Compensation finds one code for the pull-up half and one for the pull-down half.
enum class CompHalf : u8 { Up, Down, NearerToLimit };

// Clear of the ends of its range, where compensation can no longer follow.
constexpr bool IsUsableCompCode(i32 code) { return code >= 3 && code <= 60; }

// The code to which a setting is an offset; 0 for a setting without one.
u8 ReadCompCode(MemInitContext& context, OptSettingCode code, CompHalf half = CompHalf::Up);

// MemStatusFailure for a kind that is no drive or termination, or when resistor and target are both zero.
MemInitStatus SetCompTargetFromResistor(MemInitContext& context, CompTargetKind kind, u16 targetOhms);

// Aims at delay cells of this length. MemStatusFailure for a kind that is no slew.
MemInitStatus SetSlewCompTarget(MemInitContext& context, CompTargetKind kind, u8 cellPs);

// The command slew target for this many delay cells.
u8 EncodeSlewValue(const MemInitContext& context, u8 cells);

}  // namespace vey::mem
