// The boot flow's AMT operations, for its own hooks and for the platform's hot-key service.
#pragma once

#include "dxe/include/amt.h"

namespace vey {

extern const AmtBootProtocol AmtBootInterface;

}  // namespace vey
