#pragma once

#include "uefi/config_access.h"

namespace vey {

// Runs the handlers that the platform's dispatcher has for the question: this driver's and any other's.
Status SetupCallback(ConfigAccessProtocol::Self self, BrowserAction action, QuestionId question, u8 type, void* value,
                     BrowserRequest* request);

}  // namespace vey
