// One comp target serves many signals. These put it in the middle of what they want, and leave each its difference
// as an offset.
#pragma once

#include "pei/memory_training/optimizer/settings.h"

namespace vey::mem {

// The command slew or drive that is best for a channel, and the comp code that it gave.
struct ChosenTarget {
  i32 Value;
  u8 Code;
};

// For OptCmdSlew or OptCmdDrive, right after it was set.
ChosenTarget ReadChosenTarget(MemInitContext& context, SettingValue setting);

// Returns the resulting comp code; 0, with nothing changed, unless the mask has two populated channels.
u8 AverageChannelCompOffsets(MemInitContext& context, u8 channelMask, PerChannel<ChosenTarget> chosen,
                             OptSettingCode code);

// Centres the byte lanes' offsets of drive, termination and slew on zero. What each lane ends up with stays the same.
MemInitStatus CompBalanceStep(MemInitContext& context);

}  // namespace vey::mem
