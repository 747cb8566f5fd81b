#include "dxe/startup_menu/language.h"

#include "dxe/include/setup_strings.h"
#include "dxe/startup_menu/menu_items.h"
#include "strings/startup_menu_strings.h"
#include "uefi/services.h"

namespace vey {

bool SelectLanguage() {
  const auto* popup = FindProtocol<PopupMenuProtocol>();
  const auto* language = FindProtocol<LanguageSelectProtocol>();
  if (popup == nullptr || popup->ShowListDialog == nullptr || language == nullptr || language->Get == nullptr ||
      language->Set == nullptr)
    return false;

  MessageLines lines;
  AddMessageLine(lines, StartupMenuStringsId::KeyboardLayoutNote);
  AddMessageLine(lines, StartupMenuStringsId::EmptyLine);
  MenuItems items;
  for (u8 index = 0; const u32 name : SetupSlot::LanguageNames) AddCodedMenuItem(items, name, index++);

  const PoolString title = GetSetupString(SetupSlot::SelectLanguage);
  u64 value = 0;
  if (IsError(popup->ShowListDialog(title.Get(), 0, lines.Get(), items.Get(), true, true, 0, &value, false, false)))
    return false;

  const u8 chosen = value;
  u8 current = 0;
  if (!IsError(language->Get(&current)) && current == chosen) return false;
  return language->Set(chosen, true) == Status::Success;
}

}  // namespace vey
