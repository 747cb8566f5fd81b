// The one setter of everything that the optimizers move, and how far they move it.
#pragma once

#include "pei/memory_init/context.h"
#include "pei/memory_init/setting_codes.h"

namespace vey::mem {

// This value of OptDataSlewOffset sets LaneReceiver::SlewOverride in place of an offset.
inline constexpr i8 SlewOverrideValue = -17;

struct SettingValue {
  OptSettingCode Code;
  i8 Value;
};

// A value outside its field counts as the field's nearer end. Each code looks only at as much of the lane and the
// ranks as its setting is specific to.
void SetOptimizerSetting(MemInitContext& context, Lane lane, u8 rankMask, OptSettingCode code, i32 value, Store store);

struct SettingRange {
  i8 Min;
  i8 Max;
};

// 0 to 0 for a setting that is not swept over a range.
SettingRange GetSettingRange(const MemInitContext& context, OptSettingCode code);

}  // namespace vey::mem
