// The status codes of a boot.
#pragma once

#include "uefi/variables.h"

namespace vey {

enum class BootProgress : u32 { ReadyToBoot = 0x03051001, LoadingImage = 0x03058000, StartingImage = 0x03058001 };
enum class BootError : u32 { VariableWrite = 0x03050000, ImageNotLoaded = 0x03051002, ImageFailed = 0x03051003 };

void Report(BootProgress progress);
void Report(BootError error);

// For variables that a boot can do without: a failure is reported with all that was to be written.
Status WriteVariableOrReport(const VariableId& id, u32 attributes, ByteView data);

}  // namespace vey
