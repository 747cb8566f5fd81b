// The reference platform's boot-device-selection core. It brings up the platform, starts the shipped drivers, calls
// their hooks, and never returns.
#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/cmos.h"
#include "dxe/boot_flow/lib/fast_boot.h"
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/include/amt.h"
#include "dxe/include/bds_hooks.h"
#include "dxe/include/startup_menu.h"
#include "platform/dxe/boot_core/boot_devices.h"
#include "platform/dxe/boot_core/services.h"
#include "platform/dxe/boot_core/volumes.h"
#include "platform/dxe/platform_text.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

using Key = StartupMenuKey;

constexpr std::pair<ScanCode, Key> HotKeys[] = {
    {ScanCode::Escape, Key::ShowMenu},   {ScanCode::F1, Key::SystemInformation},
    {ScanCode::F2, Key::Diagnostics},    {ScanCode::F3, Key::OptionRoms},
    {ScanCode::F4, Key::EntryF4},        {ScanCode::F6, Key::EntryF6},
    {ScanCode::F9, Key::BootMenu},       {ScanCode::F10, Key::Setup},
    {ScanCode::F11, Key::SystemRestore}, {ScanCode::F12, Key::NetworkBoot},
};

Status StartPlatform(BdsHookTable& hooks) {
  const Handle disk = FindPlatformDisk();
  SpeakUtf8OnSerial();
  MarkWideLettersOnConsoles();
  InstallHardwareStandIns();
  InstallLanguageService();
  InstallDialogs();
  InstallAdminPrompt();
  InstallAmtStandIn(disk);
  HideFromBootOptions(disk);
  InstallProtocol(hooks);
  RETURN_IF_ERROR(DispatchVolume(disk, u"Platform.fv"));
  RETURN_IF_ERROR(DispatchVolume(disk, u"Firmware.fv"));
  return hooks.Init != nullptr ? SignalEventGroup(EndOfDxeEventGroup) : Status::NotStarted;
}

std::optional<Key> KeyOf(ScanCode scan) {
  const auto* known = std::ranges::find(HotKeys, scan, &std::pair<ScanCode, Key>::first);
  return known != std::end(HotKeys) ? std::optional(known->second) : std::nullopt;
}

// A person presses a hot key once, at any moment of the start, and a password prompt may read the keyboard before
// the hot key is looked at. The keyboard tells of each hot key as it comes, whoever reads it.
struct StartKeys {
  TextInputExProtocol* Keyboard;
  std::array<void*, std::size(HotKeys)> Registrations;
  ScanCode First;
};

StartKeys& Watched() { return BootState<StartKeys>(); }

// Reads what has been typed, so that it reaches no later prompt or menu, and keeps the first hot key in it. A key that
// came just now may not have been told of yet.
void TakeTypedKeys() {
  auto& watched = Watched();
  for (InputKey typed{}; !IsError(System().ConIn->ReadKeyStroke(System().ConIn, &typed));) {
    if (watched.First == ScanCode::None && KeyOf(typed.Scan)) watched.First = typed.Scan;
  }
}

void WatchHotKeys() {
  auto& watched = Watched();
  watched.Keyboard = ProtocolOf<TextInputExProtocol>(System().ConsoleInHandle);
  if (watched.Keyboard == nullptr) return;
  constexpr auto OnHotKey = [](KeyData* key) {
    if (Watched().First == ScanCode::None) Watched().First = key->Key.Scan;
    return Status::Success;
  };
  for (usize index = 0; index < std::size(HotKeys); ++index) {
    const KeyData key{.Key = {.Scan = HotKeys[index].first}};
    watched.Keyboard->RegisterKeyNotify(watched.Keyboard, &key, OnHotKey, &watched.Registrations[index]);
  }
  // The keyboard was started before this image, and holds what was pressed since.
  TakeTypedKeys();
}

// The first hot key pressed since the start.
ScanCode StopWatchingHotKeys() {
  auto& watched = Watched();
  TakeTypedKeys();
  for (void* registration : watched.Registrations) {
    if (registration != nullptr) watched.Keyboard->UnregisterKeyNotify(watched.Keyboard, registration);
  }
  return std::exchange(watched, {}).First;
}

// The one that the setup pages left before their reset, else the first that has been pressed since the start.
std::optional<Key> TakeHotKey() {
  const ScanCode pressed = StopWatchingHotKeys();
  const ScanCode pending{ReadCmosByte(PendingHotKeyCmos::ScanCodeIndex)};
  if (pending == ScanCode::None) return KeyOf(pressed);
  WriteCmosByte(PendingHotKeyCmos::ScanCodeIndex, 0);
  return KeyOf(pending);
}

void PowerOnSelfTest(const BdsHookTable& hooks) {
  hooks.Init();
  hooks.ConsoleSetup();
  InstallProtocol(ConsoleRedirectionReadyGuid, nullptr);
  hooks.AmtHotKeys();
  TakeScreen();
  hooks.ShowWarnings();
  DemandPowerOnPassword();
}

void ContinueBoot(const BdsHookTable& hooks) {
  TakeScreen();
  ServeMeRequests();
  hooks.BeforeBoot();
  BootInOrder();
}

}  // namespace

extern "C" Status BootCoreEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  WatchHotKeys();
  Boot().SetWatchdogTimer(0, 0, 0, nullptr);
  BdsHookTable hooks{};
  if (const Status status = StartPlatform(hooks); IsError(status)) {
    const PoolString reason = Format(u"Status %x", std::to_underlying(status));
    ShowMessageBox(u"Reference Platform",
                   std::array<const char16_t*, 2>{u"Platform.fv and Firmware.fv could not be started.", reason.Get()});
    ResetSystem(ResetType::Shutdown);
  }
  PowerOnSelfTest(hooks);

  // A real board boots unless a key is pressed. This one is here to show its menu, and only a fast boot skips that.
  const auto hotKey = TakeHotKey();
  if (!hotKey && IsFastBootMode() && !FindProtocol<AmtBootProtocol>()->AmtIsAsfBootPending()) ContinueBoot(hooks);
  DiscoverDevices();
  hooks.AmtBoot();
  const bool menuWasShown = hooks.EnterSetupQuery();
  for (Key key = menuWasShown ? Key::ContinueBoot : hotKey.value_or(Key::ShowMenu);; key = Key::ShowMenu) {
    StartFvApplication(MenuAppFileGuid, BytesOf(key));
    ContinueBoot(hooks);
    TakeScreen();
    ShowMessageBox(Say(Says::NoBootDevice).Get(), std::array{Say(Says::NoSystem).Get()});
  }
}

}  // namespace vey::platform
