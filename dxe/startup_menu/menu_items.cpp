#include "dxe/startup_menu/menu_items.h"

#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/include/setup_strings.h"
#include "uefi/services.h"

namespace vey {

PoolString GetSetupString(u32 slot) {
  const auto* strings = FindProtocol<SetupStringProtocol>();
  HiiHandle list = nullptr;
  StringId id = 0;
  if (slot > SetupSlot::Last || strings == nullptr || strings->LookupSetupString == nullptr ||
      IsError(strings->LookupSetupString(slot, &list, &id)))
    return {};
  return GetStringWithFallback(list, id);
}

Status AddMenuItem(MenuItems& items, StringId text, u64 value, const Guid* packageList) {
  if (packageList == nullptr) return Status::InvalidParameter;
  return items.Add(GetModuleString(*packageList, text), {.Value = value});
}

Status AddCodedMenuItem(MenuItems& items, u32 setupSlot, u64 value) {
  return items.Add(GetSetupString(setupSlot), {.Value = value});
}

Status AddMessageLine(MessageLines& lines, StringId text) { return lines.Add(GetModuleString(MenuAppFileGuid, text)); }

}  // namespace vey
