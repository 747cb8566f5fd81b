#include "dxe/boot_flow/lib/legacy_boot.h"
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/boot_flow/lib/video_mode.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/setup_strings.h"
#include "dxe/startup_menu/actions.h"
#include "dxe/startup_menu/menu_items.h"
#include "strings/startup_menu_strings.h"
#include "uefi/images.h"
#include "uefi/variables.h"

namespace vey {
namespace {

namespace Line = StartupMenuStringsId;
using Key = StartupMenuKey;

constexpr struct {
  const Guid& Id;
  ScanCode HotKey;
} EntrySlots[] = {
    {MenuEntryF4Guid, ScanCode::F4}, {MenuEntryF5Guid, ScanCode::F5}, {MenuEntryF6Guid, ScanCode::F6},
    {MenuEntryF7Guid, ScanCode::F7}, {MenuEntryF8Guid, ScanCode::F8},
};

class StartupMenu {
 public:
  void Build(const MenuEntries& entries) {
    FreeMenuItems();
    language_ = PlatformLanguage();
    Add(Line::ContinueBoot, Key::ContinueBoot);
    Add(Line::SystemInformation, Key::SystemInformation, ScanCode::F1);
    Add(Line::Diagnostics, Key::Diagnostics, ScanCode::F2);
    Add(Line::OptionRoms, Key::OptionRoms, ScanCode::F3);
    for (usize index = 0; index < entries.size(); ++index) {
      if (const MenuEntryRecord* entry = entries[index])
        Add(entry->StringId, KeyOfEntry(index), EntrySlots[index].HotKey, entry->PackageListGuid);
    }
    Add(Line::BootMenu, Key::BootMenu, ScanCode::F9);
    if (!PcdSetupEntryHidden.Get()) Add(Line::Setup, Key::Setup, ScanCode::F10);
    Add(Line::SystemRestore, Key::SystemRestore, ScanCode::F11);
    if (IsNetworkBootAvailable()) Add(Line::NetworkBoot, Key::NetworkBoot, ScanCode::F12);
    AddCodedMenuItem(items_, SetupSlot::SelectLanguage, std::to_underlying(Key::SelectLanguage));
    Add(Line::UpdateBios, Key::UpdateBios);
  }

  // Setup can change the language too, and the title, read anew each time, must not be the only line that follows.
  bool SpeaksCurrentLanguage() const { return std::ranges::equal(language_, PlatformLanguage()); }

  // A menu that fails leaves the value as it is, which continues the boot.
  Key Ask(const PopupMenuProtocol& popup) const {
    SetMenuVideoMode();
    const PoolString title = GetModuleString(MenuAppFileGuid, Line::Title);
    for (;;) {
      u64 value = ~u64{0};
      const Status status = popup.ShowHotKeyMenu(title ? title.Get() : u"Startup Menu", 0, nullptr, items_.Get(),
                                                 hotKeys_.data(), true, true, 0, &value, false, false);
      if (status != Status::Aborted) return static_cast<Key>(value);
    }
  }

 private:
  static PoolBytes PlatformLanguage() {
    auto variable = ReadVariable(PlatformLangVariable);
    return variable ? std::move(variable->Data) : PoolBytes{};
  }

  void Add(StringId text, Key key, ScanCode hotKey = ScanCode::None, const Guid* packageList = &MenuAppFileGuid) {
    if (!IsError(AddMenuItem(items_, text, std::to_underlying(key), packageList)))
      hotKeys_[items_.Count() - 1] = hotKey;
  }

  void FreeMenuItems() {
    items_.Clear();
    hotKeys_ = {};
  }

  MenuItems items_;
  std::array<ScanCode, MaxMenuItems + 1> hotKeys_{};
  PoolBytes language_;
};

MenuEntries LocateMenuEntries() {
  MenuEntries entries{};
  // A record without a function to call offers nothing that its key could do.
  for (usize index = 0; index < entries.size(); ++index) {
    const auto* entry = FindProtocol<MenuEntryRecord>(EntrySlots[index].Id);
    entries[index] = entry != nullptr && entry->Invoke != nullptr ? entry : nullptr;
  }
  return entries;
}

void RunMenu(const MenuEntries& entries) {
  MenuContext context{entries, FindProtocol<AdminPromptProtocol>(), OwnLoadOptions()};
  const auto* popup = FindProtocol<PopupMenuProtocol>();
  // Without the check itself nothing protected may run, and without the menu nothing can be chosen.
  if (context.Admin == nullptr || context.Admin->CheckAdmin == nullptr || popup == nullptr ||
      popup->ShowHotKeyMenu == nullptr)
    return;

  StartupMenu menu;
  menu.Build(entries);
  for (Key key = ReadAt<Key>(context.LoadOptions).value_or(Key::ContinueBoot);; key = Key::ShowMenu) {
    if (key == Key::ShowMenu) {
      context.LoadOptions = {};
      key = menu.Ask(*popup);
    }
    const AfterAction next = DispatchMenuAction(context, key);
    if (next == AfterAction::Exit) return;
    if (next == AfterAction::RebuildMenu || PcdSetupEntryHidden.Get() || !menu.SpeaksCurrentLanguage())
      menu.Build(entries);
  }
}

}  // namespace

extern "C" Status MenuMain(Handle image, SystemTable* system) {
  EnterImage(image, system);
  // Recovery from an MBR disk goes through the legacy BIOS.
  SetLegacyHooks();
  const MenuEntries entries = LocateMenuEntries();
  ClearBootLogo();
  Boot().SetWatchdogTimer(0, 0, 0, nullptr);

  const auto strings = AddPackageList(MenuAppFileGuid, nullptr, {StartupMenuStrings});
  RunMenu(entries);
  if (strings) RemovePackageList(*strings);
  return Status::Success;
}

}  // namespace vey
