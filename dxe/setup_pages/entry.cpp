// ConfigFormsDriver publishes the setup pages. It shows nothing itself: a setup application hands them to a browser.
#include "dxe/include/guids.h"
#include "dxe/setup_pages/flag_variables.h"
#include "dxe/setup_pages/form_sets.h"
#include "dxe/setup_pages/system_information.h"
#include "uefi/services.h"

namespace vey {
namespace {

Status ArmNotifications() {
  const auto systemInformation = OnProtocolInstalled(SystemInfoEventGuid, FillSystemInformation);
  const auto endOfDxe = OnEventGroup(EndOfDxeEventGroup, SetupEndOfDxe);
  if (!endOfDxe && systemInformation) Boot().CloseEvent(*systemInformation);
  return StatusOf(endOfDxe);
}

}  // namespace

extern "C" Status SetupDriverEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  Status status = PublishFormSets();
  PublishSetupStrings();
  BuildPlatformSupport();
  WriteFlagVariables();
  if (!IsError(status)) status = ArmNotifications();

  // The core unloads a driver that fails, so nothing may be left that points into it.
  if (IsError(status)) WithdrawSetupPages();
  return status;
}

}  // namespace vey
