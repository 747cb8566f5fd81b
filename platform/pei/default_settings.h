#pragma once

#include "platform/pei/settings.h"

namespace vey::platform {

// What the boards have in common. A board adds its SPD addresses, its type and its wiring.
Settings DefaultSettings();

}  // namespace vey::platform
