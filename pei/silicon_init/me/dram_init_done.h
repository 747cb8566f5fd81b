#pragma once

#include "uefi/status.h"

namespace vey {

enum class DramInitStatus : u8 { Success = 0, NoMemory = 1, ContentsLost = 3 };

// Tells the ME that DRAM is ready, after handing `value` to the firmware TPM if there is one, and resets the platform
// if the ME asks for that. Fails only without a policy: a message that went wrong shows as POST code 0x0EA1.
Status MeDramInitDoneFlow(DramInitStatus status, u32 value);

}  // namespace vey
