#pragma once

namespace vey {

// Whether this boot skips the devices that it can do without.
bool IsFastBootMode();

}  // namespace vey
