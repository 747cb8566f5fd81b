// Turning the ME's PCI functions on and off.
#pragma once

#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/pch/psf.h"

namespace vey {

// No PCI function, but switched like one: a bit of the PMC.
inline constexpr MeFunction MePmcFunction{5};

// Does nothing for an absent function.
void HeciSetTemporaryBar(HeciDevice device, u32 base);

void MeDisableFunction(MeFunction function, bool enable);

// D0i3 is the idle state of a HECI function.
void HeciDeviceExitD0i3(HeciDevice device);
void HeciDeviceEnterD0i3(HeciDevice device);

}  // namespace vey
