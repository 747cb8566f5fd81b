// What the processor and the TPM say about trusted execution.
#pragma once

#include "base/field.h"

namespace vey {

// Writing 0 withdraws the request that memory be cleared, and so unlocks it.
inline constexpr u32 TxtUnlockMemoryMsr = 0x2E6;

struct SecCapabilities {
  static constexpr Bit<0> Chipset{};
};

bool TxtIsSmxSupported();

// GETSEC[CAPABILITIES]; 0 on a processor without SMX.
u32 TxtGetSecCapabilities();

// SMX in the processor, and a chipset that supports it.
bool TxtIsPlatformCapable();

// Whether the TPM says that a secure environment has run. False without a TPM, and when it stays invalid for 750 ms.
bool WaitTpmAccessValid();

}  // namespace vey
