// The questions that start an application, leave setup or reach the CMOS. A missing service is no error.
#pragma once

#include "dxe/include/setup_services.h"

namespace vey {

Status RunDiagnosticsHandler();
Status UpdateBiosFromMediaHandler();

// NotFound without the service.
Status CallDefaultsService(SetupDefaultsProtocol::Operation SetupDefaultsProtocol::* operation);
Status ApplyCustomDefaultsHandler();
Status ApplyFactoryDefaultsHandler();
Status RestoreSecurityDefaultsHandler(QuestionId question);

Status IgnoreChangesExitHandler();
Status SaveChangesExitHandler();
Status OptionRomManagementHandler();

Status ClearFastBootCmosHandler();
Status FastBootHandler();

}  // namespace vey
