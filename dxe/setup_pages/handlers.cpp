#include "dxe/setup_pages/handlers.h"

#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/cmos.h"
#include "dxe/boot_flow/lib/video_mode.h"
#include "dxe/include/setup_forms.h"
#include "dxe/include/setup_variables.h"
#include "dxe/include/startup_menu.h"
#include "dxe/setup_pages/config_access.h"
#include "dxe/setup_pages/dialogs.h"
#include "dxe/setup_pages/password_questions.h"
#include "uefi/console.h"
#include "uefi/services.h"

namespace vey {
namespace {

Status Restart() {
  ResetSystem(ResetType::Cold);
  return Status::Success;
}

}  // namespace

Status RunDiagnosticsHandler() {
  SetHighestVideoMode();
  ClearScreen();
  StartFvApplication(DiagnosticsAppFileGuid);
  SetMenuVideoMode();
  ClearScreen();
  return Status::Success;
}

Status UpdateBiosFromMediaHandler() {
  StartFvApplication(BiosUpdateAppFileGuid, BiosUpdateOption);
  return Status::Success;
}

Status CallDefaultsService(SetupDefaultsProtocol::Operation SetupDefaultsProtocol::* operation) {
  const auto service = LocateProtocol<SetupDefaultsProtocol>();
  RETURN_IF_ERROR(service);
  DefaultsRequest::Block details;
  DefaultsRequest request{.Details = &details};
  return ((*service)->*operation)(&request, *service);
}

Status ApplyCustomDefaultsHandler() {
  CallDefaultsService(&SetupDefaultsProtocol::ApplyCustomDefaults);
  return Restart();
}

Status ApplyFactoryDefaultsHandler() {
  CallDefaultsService(&SetupDefaultsProtocol::ApplyFactoryDefaults);
  return Restart();
}

// The action on the Security page clears the passwords with one key, where its form asks first; a password asked
// for is question enough.
Status RestoreSecurityDefaultsHandler(QuestionId question) {
  const AdminCheck check = CheckAdminPassword();
  if (check == AdminCheck::Refused) return Status::Success;
  if (check == AdminCheck::NotAsked && question == SetupQuestion::RestoreSecurityDefaults &&
      !Confirm(SetupText::RestoreSecurityDefaults))
    return Status::Success;
  CommitPendingPassword(PendingPassword::Drop);
  const bool restored = CallDefaultsService(&SetupDefaultsProtocol::RestoreSecurityDefaults) == Status::Success;
  return restored ? Restart() : Status::Success;
}

Status IgnoreChangesExitHandler() {
  CommitPendingPassword(PendingPassword::Drop);
  return Restart();
}

Status SaveChangesExitHandler() {
  const auto* service = FindProtocol<SetupSaveProtocol>();
  return service != nullptr && service->SaveChanges() ? Restart() : Status::Success;
}

// The application needs the option ROMs of a fresh boot, so the next one finds F3 pressed.
Status OptionRomManagementHandler() {
  const auto* service = FindProtocol<SetupSaveProtocol>();
  if (service == nullptr || !service->PrepareOptionRomManagement()) return Status::Success;
  WriteCmosByte(PendingHotKeyCmos::ScanCodeIndex, std::to_underlying(ScanCode::F3));
  WriteCmosByte(PendingHotKeyCmos::ShiftClassIndex, 0);
  WriteCmosByte(PendingHotKeyCmos::CharacterIndex, 0);
  return Restart();
}

Status ClearFastBootCmosHandler() {
  SetFastBootCmosFlag(false);
  return Status::Success;
}

// The flag follows the checkbox at once, saved or not.
Status FastBootHandler() {
  const auto options = GetBrowserData<BootOptions>();
  if (!options) return Status::NotFound;
  SetFastBootCmosFlag(options->FastBoot == 1);
  return Status::Success;
}

}  // namespace vey
