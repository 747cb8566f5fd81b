#pragma once

#include "uefi/system_table.h"

namespace vey {

// The names that a driver gives to the devices it manages. They stay the driver's.
struct ComponentName2Protocol {
  static constexpr Guid Id = "6A7A5CFF-E8D9-4F70-BADA-75AB3025CE14"_guid;
  UnusedSlot GetDriverName;
  Status (*GetControllerName)(ComponentName2Protocol* self, Handle controller, Handle child, const char* language,
                              const char16_t** name);
  const char* SupportedLanguages;
};

}  // namespace vey
