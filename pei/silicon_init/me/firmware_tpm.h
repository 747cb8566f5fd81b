#pragma once

#include "base/types.h"

namespace vey {

// Hands a value to the TPM that runs inside the ME, and notes it in PttHandshakeHob. Gives up at the first step that
// the TPM does not follow.
void PttHandshake(u32 value);

}  // namespace vey
