#include "dxe/boot_flow/usb_redirection.h"

#include "dxe/boot_flow/amt_state.h"
#include "dxe/boot_flow/management_engine.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/setup_variables.h"

namespace vey {
namespace {

constexpr VariableId SecureBootEnableVariable{u"SecureBootEnable", "F0A30BC7-AF08-4556-99C4-001009C93A44"_guid};
constexpr VariableId RestoreMarkerVariable{u"RestoreBootSettings", "118B3C6F-98D6-4D05-96B2-90E4CBB74034"_guid};
constexpr u8 Off = 0;
constexpr u8 On = 1;

bool RedirectionNeedsSecureBootOff() {
  const bool keep = QueryAmtState(&AmtStateProtocol::KeepSecureBoot);
  return IsStorageRedirectionActive() && !keep;
}

// A marker that the operating system planted is deleted: it would refuse our own.
bool IsSuspensionMarked() {
  const auto marker = ReadVariable(RestoreMarkerVariable);
  if (!marker) return false;
  if (marker->Attributes == VariableAttribute::FirmwareOnly) return ReadAt<u8>(marker->Data) == On;
  DeleteVariable(RestoreMarkerVariable);
  return false;
}

Status WriteSecureBootEnable(const Variable& current, u8 value) {
  return WriteVariable(SecureBootEnableVariable, current.Attributes, BytesOf(value));
}

bool IsRedirectionPort(u8 port) {
  const PchFamily family = GetPchFamily();
  return (family == PchFamily::Desktop && port == DesktopRedirectionPort) ||
         (family == PchFamily::LowPower && port == LowPowerRedirectionPort);
}

}  // namespace

bool UsbDeviceFilterCallback(void* device, const UsbInterfaceDescriptor* interface, void* context, u8 port) {
  if (device == nullptr || context == nullptr) return true;
  if (interface != nullptr && interface->Code.Class == UsbClassCode::MassStorage) {
    const auto switches = ReadVariableAs<BootOptions>();
    if (!switches || switches->UsbStorageBoot == 0) return false;
  }

  const bool redirected = IsRedirectionPort(port);
  if (redirected) {
    AmtRefreshState();
    if (!IsStorageRedirectionActive()) return false;
  }
  PcdUsbRedirectionPortAllowed.Set(redirected);
  return true;
}

void RestoreSuspendedSecureBoot() {
  if (RedirectionNeedsSecureBootOff()) return;
  const auto enable = ReadVariable(SecureBootEnableVariable);
  if (!enable || !IsSuspensionMarked()) return;

  // When it is on already, the power failed between two writes and only the marker is left to tidy.
  const bool suspended = ReadAt<u8>(enable->Data) == Off;
  if (suspended && IsError(WriteSecureBootEnable(*enable, On))) return;
  DeleteVariable(RestoreMarkerVariable);
  if (suspended) ResetSystem(ResetType::Cold);
}

void SetUsbRedirectionSecureBoot() {
  if (!RedirectionNeedsSecureBootOff()) return RestoreSuspendedSecureBoot();
  const auto enable = ReadVariable(SecureBootEnableVariable);
  if (!enable || ReadAt<u8>(enable->Data) != On) return;

  // The marker comes first: without it Secure Boot would stay off for good.
  if (!IsSuspensionMarked() &&
      IsError(WriteVariable(RestoreMarkerVariable, VariableAttribute::FirmwareOnly, BytesOf(On))))
    return;
  if (!IsError(WriteSecureBootEnable(*enable, Off))) ResetSystem(ResetType::Cold);
  DeleteVariable(RestoreMarkerVariable);
}

}  // namespace vey
