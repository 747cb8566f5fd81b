// What each key of the startup menu does.
#pragma once

#include "dxe/include/dialogs.h"
#include "dxe/include/startup_menu.h"

namespace vey {

// The lines that other drivers add, F4 to F8; null for those that are absent.
using MenuEntries = std::array<const MenuEntryRecord*, 5>;

constexpr StartupMenuKey KeyOfEntry(usize index) {
  return StartupMenuKey(std::to_underlying(StartupMenuKey::EntryF4) + index);
}

struct MenuContext {
  MenuEntries Entries;
  const AdminPromptProtocol* Admin;
  ByteView LoadOptions;  // our own, for the first action only
};

enum class AfterAction { ShowMenu, RebuildMenu, Exit };

AfterAction DispatchMenuAction(const MenuContext& context, StartupMenuKey key);

bool IsNetworkBootAvailable();

}  // namespace vey
