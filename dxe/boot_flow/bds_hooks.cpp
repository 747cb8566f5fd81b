#include "dxe/boot_flow/bds_hooks.h"

#include "dxe/boot_flow/amt_state.h"
#include "dxe/boot_flow/consoles.h"
#include "dxe/boot_flow/legacy_roms.h"
#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/connect.h"
#include "dxe/boot_flow/lib/fast_boot.h"
#include "dxe/boot_flow/lib/refresh.h"
#include "dxe/boot_flow/me_warnings.h"
#include "dxe/boot_flow/usb_network.h"
#include "dxe/boot_flow/usb_redirection.h"
#include "dxe/include/bds_hooks.h"
#include "dxe/include/dialogs.h"
#include "dxe/include/guids.h"
#include "dxe/include/startup_menu.h"
#include "uefi/device_nodes.h"
#include "uefi/services.h"

namespace vey {
namespace {

using Role = DevicePathTypeEntry::Role;

constexpr PciNode Lpc = PciAt(0x1F, 0);
constexpr PciNode Graphics = PciAt(0x02, 0);
constexpr u32 Ps2KeyboardId = PnpId(0x0303);
constexpr u32 SerialPortId = PnpId(0x0501);
constexpr u32 I2cHidId = PnpId(0x0C50);
constexpr u32 InternalPanelAdr = 0x80013400;

constexpr FixedPath UsbKeyboardPath(UsbClassNode{.Class = UsbClassCode::HumanInterface, .SubClass = 1, .Protocol = 1});
constexpr FixedPath Ps2KeyboardPath0(PciRoot, Lpc, AcpiNode{.Hid = Ps2KeyboardId});
constexpr FixedPath Ps2KeyboardPath1(PciRoot, Lpc, AcpiNode{.Hid = Ps2KeyboardId, .Uid = 1});
constexpr FixedPath I2cHidInputPath(AcpiExpandedNode<17>{.Uid = 1, .Strings = {"INT33C2\0\0INT33C2"}},
                                    AcpiExpandedNode<11>{.Cid = I2cHidId, .Strings = {"ATML2952"}});
constexpr FixedPath GraphicsPath(PciRoot, Graphics);
constexpr FixedPath InternalDisplayPath(PciRoot, Graphics, AcpiAdrNode{.Adr = InternalPanelAdr});
constexpr FixedPath SerialTerminalPath(PciRoot, Lpc, AcpiNode{.Hid = SerialPortId}, UartNode{}, PcAnsiTerminal);
constexpr FixedPath SataControllerPath(PciRoot, PciAt(0x17, 0));
constexpr FixedPath PcieDiskPath(PciRoot, PciAt(0x1D, 0), PciAt(0, 0));
constexpr FixedPath LanControllerPath(PciRoot, PciAt(0x1F, 6));
constexpr FixedPath IdeRedirectionPath(PciRoot, PciAt(0x16, 2));

constexpr DevicePathTypeEntry ConsoleList[] = {
    {&GraphicsPath, Role::ConsoleOutput},
    {&Ps2KeyboardPath0, Role::ConsoleInput},
    {&Ps2KeyboardPath1, Role::ConsoleInput},
    {&I2cHidInputPath, Role::ConsoleInput},
    {},
};
constexpr DevicePathTypeEntry ConnectList[] = {
    {&SataControllerPath, Role::Connect}, {&PcieDiskPath, Role::Connect}, {}};

struct HotKeyState {
  void* NewKeyboards;  // the registration that hands them out one by one
  KeyData* Keys;
  usize KeyCount;
};

// A remote boot may depend on the network adapter; a local one goes on without.
bool BdsHookInit() {
  const auto* amt = FindProtocol<AmtBootProtocol>();
  const bool pending = amt != nullptr && amt->AmtIsAsfBootPending();
  return !IsError(LoadUsbNicDrivers()) || !pending;
}

void BdsHookConsoleSetup() {
  if (IsFastBootMode()) {
    UpdateConsoleVariable(Console::In, {.Remove = Ps2KeyboardPath1});
  } else {
    UpdateConsoleVariable(Console::In, {.Add = Ps2KeyboardPath1});
    UpdateConsoleVariable(Console::In, {.Add = I2cHidInputPath});
  }
  OnProtocolInstalled(ConsoleRedirectionReadyGuid, SetupSolConsole);
}

Status WaitForAnyKey() {
  usize index = 0;
  return Boot().WaitForEvent(1, &System().ConIn->WaitForKey, &index);
}

Status EnterStartupMenu() {
  const auto prompt = LocateProtocol<AdminPromptProtocol>();
  RETURN_IF_ERROR(prompt);
  const Status check = (*prompt)->CheckAdmin();
  return check == Status::Success ? StartFvApplication(MenuAppFileGuid, BytesOf(StartupMenuKey::ShowMenu)) : check;
}

void ConnectRedirectedDrives() {
  if (IsError(ConnectDevicePath(IdeRedirectionPath))) return;
  if (const auto controller = LocateDevicePath(DevicePathNode::Id, IdeRedirectionPath))
    ConnectRecursively(controller->Device);
}

Status BdsHookAmtBoot() {
  const auto located = LocateProtocol<AmtBootProtocol>();
  RETURN_IF_ERROR(located);
  const AmtBootProtocol& amt = **located;
  if (amt.AmtIsPauseBootRequested()) return WaitForAnyKey();
  if (amt.AmtIsEnterSetupRequested()) return EnterStartupMenu();
  if (!amt.AmtIsAsfBootPending()) return Status::Success;

  ConnectRedirectedDrives();
  RefreshAllBootOptions();
  return amt.AmtAsfBoot();
}

void BdsHookBeforeBoot() {
  SignalEventGroup(PreBootEventGroupGuid, Tpl::Notify);
  if (const auto* amt = FindProtocol<AmtBootProtocol>(); amt != nullptr && System().ConOut != nullptr) {
    amt->AmtInit();
    if (amt->AmtIsSolEnabled()) SetSolTextMode();
  }
  if (CachedAsfBootOptions() == nullptr) RestoreSuspendedSecureBoot();
}

bool BdsHookEnterSetupQuery() {
  const auto* amt = FindProtocol<AmtBootProtocol>();
  if (amt == nullptr) return false;
  amt->AmtInit();
  return amt->AmtIsEnterSetupRequested();
}

Status AmtHotKeyNotify(KeyData* key) {
  const auto amt = LocateProtocol<AmtBootProtocol>();
  return amt ? (*amt)->AmtKeyPressed(key) : amt.error();
}

TextInputExProtocol* NextNewKeyboard(void* registration) {
  Handle keyboard = nullptr;
  usize size = sizeof(void*);
  const Status status = Boot().LocateHandle(LocateSearch::ByRegisterNotify, nullptr, registration, &size, &keyboard);
  return IsError(status) ? nullptr : ProtocolOf<TextInputExProtocol>(keyboard);
}

void AmtHotKeyRegister(Event, void*) {
  const AsfBootOptions* request = FetchAsfBootOptions();
  const auto* amt = FindProtocol<AmtBootProtocol>();
  if ((request != nullptr && request->IsBootPending()) || amt == nullptr) return;

  auto& state = BootState<HotKeyState>();
  if (state.Keys == nullptr && IsError(amt->AmtGetHotKeys(&state.KeyCount, &state.Keys))) return;
  while (TextInputExProtocol* keyboard = NextNewKeyboard(state.NewKeyboards)) {
    for (const KeyData& key : std::span(state.Keys, state.KeyCount)) {
      void* notification = nullptr;
      keyboard->RegisterKeyNotify(keyboard, &key, AmtHotKeyNotify, &notification);
    }
  }
}

void BdsHookAmtHotKeys() {
  void** registration = &BootState<HotKeyState>().NewKeyboards;
  if (const auto event = OnProtocolInstalled(TextInputExProtocol::Id, AmtHotKeyRegister, Tpl::Callback, registration))
    Boot().SignalEvent(*event);
}

}  // namespace

Status RegisterBdsHooks() {
  const auto located = LocateProtocol<BdsHookTable>();
  RETURN_IF_ERROR(located);
  BdsHookTable& table = **located;
  table.UsbKeyboardPath = UsbKeyboardPath;
  table.Ps2KeyboardPath = Ps2KeyboardPath0;
  table.InternalDisplayPath = InternalDisplayPath;
  table.ConsoleList = ConsoleList;
  table.ConnectList = ConnectList;
  table.SataControllerPath = SataControllerPath.View().Get();
  table.LanControllerPath = LanControllerPath.View().Get();
  table.SerialTerminalPath = SerialTerminalPath;
  table.Init = BdsHookInit;
  table.ConsoleSetup = BdsHookConsoleSetup;
  table.Spare = [] {};
  table.AmtBoot = BdsHookAmtBoot;
  table.Platform = BdsHookPlatformGuid;
  table.AmtHotKeys = BdsHookAmtHotKeys;
  table.BeforeBoot = BdsHookBeforeBoot;
  table.Setting100 = 1;
  table.LoadLegacyPxeRoms = LoadUsbNicLegacyRoms;
  table.Setting110 = 3;
  table.DispatchLegacyRoms = LegacyRomDispatchPolicy;
  table.Setting120 = 1;
  table.EnterSetupQuery = BdsHookEnterSetupQuery;
  table.ShowWarnings = ShowMeStateWarnings;
  return Status::Success;
}

}  // namespace vey
