#include "dxe/boot_flow/amt_boot.h"

#include "dxe/boot_flow/amt_keys.h"
#include "dxe/boot_flow/amt_state.h"
#include "dxe/boot_flow/asf_boot.h"
#include "dxe/boot_flow/management_engine.h"
#include "dxe/include/setup_variables.h"
#include "uefi/device_nodes.h"
#include "uefi/pci_io.h"
#include "uefi/services.h"

namespace vey {
namespace {

constexpr PciNode SolFunction = PciAt(0x16, 3);

DevicePath SolTerminalPath() {
  static constexpr FixedPath Vt100Plus(PciRoot, SolFunction, UartNode{}, Vt100PlusTerminal);
  static constexpr FixedPath PcAnsi(PciRoot, SolFunction, UartNode{}, PcAnsiTerminal);
  const auto options = ReadVariableAs<MeOptions>();
  return options && options->SolTerminalVt100 != 0 ? Vt100Plus : PcAnsi;
}

bool IsSolDevice(Handle device) {
  auto* pci = ProtocolOf<PciIoProtocol>(device);
  const auto at = pci != nullptr ? pci->Location() : std::nullopt;
  return at && at->Device == SolFunction.Device && at->Function == SolFunction.Function;
}

Status AmtInit() {
  AmtRefreshState();
  return Status::Success;
}

bool AmtGetValue(AmtValue kind, void* inOut) {
  AmtRefreshState();
  switch (kind) {
    case AmtValue::SolTerminalPath: *static_cast<const DevicePathNode**>(inOut) = SolTerminalPath().Get(); return true;
    case AmtValue::BootOptions:
      if (CachedAsfBootOptions() == nullptr) return false;
      *static_cast<u16*>(inOut) = CachedAsfBootOptions()->BootOptions;
      return true;
    case AmtValue::IsSolDevice: *static_cast<bool*>(inOut) = IsSolDevice(*static_cast<Handle*>(inOut)); return true;
  }
  return false;
}

bool AmtSetValue(AmtAction kind) {
  AmtRefreshState();
  switch (kind) {
    case AmtAction::StartBiosWatchdog: SendAsfStartWatchdog(AsfTimer::Bios); return true;
    case AmtAction::StartOsWatchdog: SendAsfStartWatchdog(AsfTimer::Os); return true;
    case AmtAction::StopWatchdog: SendAsfStopWatchdog(); return true;
    case AmtAction::MarkSolActive: InstallProtocol(AmtSolActiveGuid, nullptr); return true;
  }
  return false;
}

bool AmtIsAsfBootPending() {
  const AsfBootOptions* options = CachedAsfBootOptions();
  return options != nullptr && options->IsBootPending();
}

template <auto Query>
bool RefreshAndQuery() {
  AmtRefreshState();
  return QueryAmtState(Query);
}

bool AmtIsSolEnabled() {
  AmtRefreshState();
  return IsSolEnabledRaw();
}

Status AmtAsfBoot() {
  AmtRefreshState();
  const AsfBootOptions* options = CachedAsfBootOptions();
  return options != nullptr ? AmtBootViaAsf(*options) : Status::NotFound;
}

}  // namespace

constinit const AmtBootProtocol AmtBootInterface = {
    .AmtInit = AmtInit,
    .AmtGetValue = AmtGetValue,
    .AmtSetValue = AmtSetValue,
    .AmtIsAsfBootPending = AmtIsAsfBootPending,
    .AmtIsStorageRedirectionActive = RefreshAndQuery<&AmtStateProtocol::StorageRedirection>,
    .AmtIsEnterSetupRequested = RefreshAndQuery<&AmtStateProtocol::EnterSetup>,
    .AmtIsPauseBootRequested = RefreshAndQuery<&AmtStateProtocol::PauseBoot>,
    .AmtIsPromptInhibited = RefreshAndQuery<&AmtStateProtocol::InhibitPrompt>,
    .AmtGetSpareState = RefreshAndQuery<&AmtStateProtocol::Spare>,
    .AmtIsKeyboardLocked = RefreshAndQuery<&AmtStateProtocol::LockKeyboard>,
    .AmtIsSolEnabled = AmtIsSolEnabled,
    .AmtAsfBoot = AmtAsfBoot,
    .AmtGetPromptString = AmtGetPromptString,
    .AmtKeyPressed = AmtKeyPressed,
    .AmtGetHotKeys = AmtGetHotKeys,
};

}  // namespace vey
