#pragma once

#include "uefi/pei_services.h"

namespace vey::platform {

// A later PEI module that knows SiliconInitPei only by its PPIs. It records in the Outcome what they say about the
// board, stops a watchdog that nobody needs any more, and switches the machine off if the settings ask for that.
Status SurveyModule(void* fileHandle, const PeiServices** services);

}  // namespace vey::platform
