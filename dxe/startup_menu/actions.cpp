#include "dxe/startup_menu/actions.h"

#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/os_recovery.h"
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/boot_flow/lib/video_mode.h"
#include "dxe/startup_menu/language.h"
#include "uefi/services.h"

namespace vey {
namespace {

bool CheckAdmin(const MenuContext& context) { return context.Admin->CheckAdmin() == Status::Success; }

// The operating system takes over the video mode that it finds.
AfterAction LeaveMenu() {
  SetHighestVideoMode();
  return AfterAction::Exit;
}

void StartOnFullScreen(const Guid& application, ByteView loadOptions = {}) {
  SetHighestVideoMode();
  ClearScreen();
  StartFvApplication(application, loadOptions);
}

void RunDiagnostics(ByteView loadOptions) {
  StartOnFullScreen(DiagnosticsAppFileGuid, loadOptions);
  SetMenuVideoMode();
  ClearScreen();
}

AfterAction InvokeEntry(const MenuContext& context, StartupMenuKey key) {
  const MenuEntryRecord* entry = context.Entries[std::to_underlying(key) - std::to_underlying(StartupMenuKey::EntryF4)];
  if (entry == nullptr) return AfterAction::ShowMenu;
  entry->Invoke();
  if (!entry->ExitAfter) return AfterAction::ShowMenu;
  return key == StartupMenuKey::EntryF4 ? LeaveMenu() : AfterAction::Exit;
}

// Drivers that wait for this marker start the devices that only the boot menu needs.
void SignalBootMenuEntry() {
  if (const auto handle = InstallProtocol(BootMenuEntryNotifyGuid, nullptr))
    Boot().UninstallProtocolInterface(*handle, &BootMenuEntryNotifyGuid, nullptr);
}

void RunBootMenu() {
  SignalBootMenuEntry();
  if (PassesBootPrompt(&SecurityOptions::PromptOnBootMenu)) StartFvApplication(BootMenuAppFileGuid);
}

void RunSetup() {
  SetMenuVideoMode();
  StartFvApplication(SetupAppFileGuid, BytesOf(SetupAppOption::Setup));
}

AfterAction RestoreSystem() {
  const bool hasTarget =
      GetRecoveryHandle(GptRecoveryVariable) != nullptr || GetRecoveryHandle(MbrRecoveryVariable) != nullptr;
  if (hasTarget && PassesBootPrompt(&SecurityOptions::PromptOnRecovery)) {
    SetHighestVideoMode();
    BootOsRecovery();
  }
  return LeaveMenu();
}

AfterAction BootFromNetwork() {
  if (!IsNetworkBootAvailable()) return LeaveMenu();
  if (PassesBootPrompt(&SecurityOptions::PromptOnNetworkBoot))
    StartFvApplication(BootMenuAppFileGuid, BytesOf(BootMenuNetworkOption));
  return AfterAction::ShowMenu;
}

}  // namespace

bool IsNetworkBootAvailable() {
  return IsNetworkBootEnabled() && std::ranges::any_of(GetBootOptions(), IsNetworkOption);
}

AfterAction DispatchMenuAction(const MenuContext& context, StartupMenuKey key) {
  using enum StartupMenuKey;
  switch (key) {
    case SystemInformation: StartFvApplication(SetupAppFileGuid, BytesOf(SetupAppOption::SystemInformation)); break;
    case Diagnostics:
    case Diagnostics1:
    case Diagnostics2:
    case Diagnostics3: RunDiagnostics(context.LoadOptions); break;
    case OptionRoms:
      if (CheckAdmin(context)) StartOnFullScreen(OptionRomAppFileGuid);
      break;
    case EntryF4:
    case EntryF5:
    case EntryF6:
    case EntryF7:
    case EntryF8: return InvokeEntry(context, key);
    case BootMenu: RunBootMenu(); break;
    case Setup:
      if (CheckAdmin(context)) RunSetup();
      break;
    case SystemRestore: return RestoreSystem();
    case NetworkBoot: return BootFromNetwork();
    case UpdateBios:
      if (CheckAdmin(context)) StartFvApplication(BiosUpdateAppFileGuid, BiosUpdateOption);
      break;
    case SelectLanguage:
      if (CheckAdmin(context) && vey::SelectLanguage()) return AfterAction::RebuildMenu;
      break;
    default: return LeaveMenu();
  }
  return AfterAction::ShowMenu;
}

}  // namespace vey
