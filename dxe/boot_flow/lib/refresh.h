// Bringing the stored boot options in line with the devices that are present.
#pragma once

#include "uefi/common.h"

namespace vey {

// As optional data, it marks an option that stands for a device and goes when the device goes.
inline constexpr Guid AutoCreatedOptionGuid = "8108AC4E-9F11-4D59-850E-E21A522C59B2"_guid;

// NotFound, with nothing done, unless FastBootOverrideGuid is installed: only then are all devices known.
Status RefreshAllBootOptions();

}  // namespace vey
