// From the path in a boot option to the bytes of a program.
#pragma once

#include "uefi/device_path.h"

namespace vey {

struct OptionImage {
  PoolPath Path;  // where it was found in the end
  PoolBytes Contents;
};

// Understands the short forms, and falls back on a medium's default loader. OutOfResources does not mean that there
// is no image; any other error does.
Result<OptionImage> GetLoadOptionImage(DevicePath path);

}  // namespace vey
