// An ME that is not running normally takes only a few messages, and may hang on any other.
#pragma once

#include "base/field.h"
#include "pei/include/silicon_ppis.h"

namespace vey {

struct HeciAddresses {
  u8 Host;
  u8 Me;
};

// The first dword of a message's payload.
struct MeMessageHeader {
  static constexpr Field<7, 0> Group{};
  static constexpr Field<14, 8> Command{};
  static constexpr Field<31, 24> Result{};
};

// Only HECI1 is filtered; nothing passes while it is not usable.
bool HeciIsMessageAllowed(HeciDevice device, u32 messageHeader, HeciAddresses addresses);

}  // namespace vey
