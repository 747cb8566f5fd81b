// Writes the variables that the forms test in their conditions.
#pragma once

#include "uefi/system_table.h"

namespace vey {

Status BuildPlatformSupport();
void WriteFlagVariables();

// Adds the platform data that are known only once all drivers have run.
void SetupEndOfDxe(Event event, void* context);

}  // namespace vey
