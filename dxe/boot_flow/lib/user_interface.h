// What a program needs before it shows anything: its strings, and the console.
#pragma once

#include "uefi/hii.h"

namespace vey {

// A string of the first package list with this GUID.
PoolString GetModuleString(const Guid& packageList, StringId id);

// A pair around every dialog and launch that writes to the screen.
void ClaimConsole();
void ReleaseConsole();

}  // namespace vey
