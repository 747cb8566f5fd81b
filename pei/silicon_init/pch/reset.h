// The ways to reset the platform or switch it off.
#pragma once

#include "base/register.h"
#include "pei/include/silicon_ppis.h"

namespace vey {

inline constexpr IoBlock LegacyPorts{0};

struct ResetControl : Register<0xCF9, u8> {
  static constexpr Field<3, 1> Kind{};
  static constexpr u8 Warm = 0x06;
  static constexpr u8 Cold = 0x0E;
};

// PchResetPpi, then Reset2Ppi.
Status InstallResetPpis();

void NotifyResetListeners(PchResetType type);

// These tell the listeners first, and return only if the platform is slow to act.
void PchShutdown();
void PchGlobalReset();

}  // namespace vey
