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

// The one that the setup pages left before their reset, else the one that has been pressed since the start.
std::optional<Key> TakeHotKey() {
  InputKey pressed{.Scan = ScanCode{ReadCmosByte(PendingHotKeyCmos::ScanCodeIndex)}};
  if (pressed.Scan != ScanCode::None) {
    WriteCmosByte(PendingHotKeyCmos::ScanCodeIndex, 0);
  } else if (IsError(System().ConIn->ReadKeyStroke(System().ConIn, &pressed))) {
    return std::nullopt;
  }
  const auto* known = std::ranges::find(HotKeys, pressed.Scan, &std::pair<ScanCode, Key>::first);
  return known != std::end(HotKeys) ? std::optional(known->second) : std::nullopt;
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
    ShowMessageBox(u"Boot Device Not Found", std::array{u"No device has an operating system that would start."});
  }
}

}  // namespace vey::platform
