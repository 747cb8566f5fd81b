#include "dxe/boot_flow/amt_boot.h"
#include "dxe/boot_flow/amt_keys.h"
#include "dxe/boot_flow/amt_state.h"
#include "dxe/boot_flow/bds_hooks.h"
#include "dxe/boot_flow/lib/fast_boot.h"
#include "dxe/boot_flow/lib/legacy_boot.h"
#include "dxe/boot_flow/management_engine.h"
#include "dxe/boot_flow/usb_redirection.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/guids.h"

namespace vey {
namespace {

// Someone at a remote console needs the devices that a fast boot leaves out.
void OverrideFastBootForAmt() {
  if (!IsFastBootMode()) return;
  AmtRefreshState();
  if (QueryAmtState(&AmtStateProtocol::EnterSetup) || IsSolEnabledRaw() || IsPromptInhibitedRaw())
    InstallProtocol(FastBootOverrideGuid, nullptr);
}

void AmtMessageNotify(Event, void*) { AmtBootInterface.AmtSetValue(AmtAction::StopWatchdog); }

}  // namespace

extern "C" Status BootFlowDriverEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  RegisterBdsHooks();
  SetLegacyHooks();

  AmtRefreshState();
  ReadMePlatformType();
  InstallProtocol(AmtBootInterface, image);
  OverrideFastBootForAmt();
  InstallAmtMenuEntries();
  if (const auto* filter = FindProtocol<UsbDeviceFilterProtocol>()) filter->Register(UsbDeviceFilterCallback);
  if (QueryAmtState(&AmtStateProtocol::LockKeyboard)) PcdAmtKeyboardLocked.Set(true);
  return StatusOf(OnProtocolInstalled(AmtMessageTriggerGuid, AmtMessageNotify));
}

}  // namespace vey
