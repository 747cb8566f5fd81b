// The parts of SetupServices, the driver that stands behind the setup pages on the reference platform.
#pragma once

#include "dxe/include/setup_services.h"

namespace vey::platform {

// Creates the variables of the pages that do not exist yet: a page whose variable is missing can be neither loaded
// nor saved.
Status SeedSetupVariables();
Status InstallDefaultsService();
Status InstallBoardDescription();

Status InstallQuestionDispatcher();
Status InstallBrowserServices();
Status InstallPasswordService();
Status InstallSmmStandIn();
Status InstallDriveList();

// How a variable that describes the board starts out; empty for the others.
ByteView BoardDescriptionOf(const VariableId& id);

Status RemovePasswords();

}  // namespace vey::platform
