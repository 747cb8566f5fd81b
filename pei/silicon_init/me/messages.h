// The few messages that go to the ME before memory is installed, and the resets that it may ask for.
// Each message is NotFound without HeciPpi, and DeviceError when the ME refuses it or answers too briefly.
#pragma once

#include "uefi/status.h"

namespace vey {

// Any other value asks for nothing.
enum class MeResetAction : u8 { None = 0, Warm = 1, Cold = 2, Global = 6 };

constexpr bool IsReset(MeResetAction action) {
  return action == MeResetAction::Warm || action == MeResetAction::Cold || action == MeResetAction::Global;
}

Result<MeResetAction> MeSendDramInitDone(u32 data);

// Whether the ME wants a reset after overclocking.
Result<bool> MeSendFlagQuery();

// The version of the lane settings that the ME expects. The transport's warnings come through too.
Status MeQueryStatusWord(u16& chipsetInit);

// Unsupported unless the ME is in its normal mode.
Status MeRequestGlobalReset();

// Goes straight to the reset port: the reset listeners are not told.
void MePerformRequestedReset(MeResetAction action);

}  // namespace vey
