#include "platform/dxe/setup_services/services.h"

namespace vey::platform {

// A part that fails is left out. The driver never fails itself: the core would unload it under the other parts.
extern "C" Status SetupServicesEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  SeedSetupVariables();
  InstallDefaultsService();
  InstallBoardDescription();
  InstallQuestionDispatcher();
  InstallBrowserServices();
  InstallPasswordService();
  InstallSmmStandIn();
  InstallDriveList();
  return Status::Success;
}

}  // namespace vey::platform
