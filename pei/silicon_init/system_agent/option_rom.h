// Looks into a display controller's option ROM, to learn whether it can run without the legacy BIOS.
#pragma once

#include "pei/include/pci.h"

namespace vey {

// The memory space that a ROM may be mapped to. Bridges forward whole megabytes, so the limit names the last one.
struct RomWindow {
  u32 Base;
  u32 Limit;
};

// True when the ROM holds a legacy image and no EFI image that an x64 machine can run.
// The bridges above `target` must have their bus numbers.
bool CheckDisplayOptionRom(RomWindow window, PciLocation target);

}  // namespace vey
