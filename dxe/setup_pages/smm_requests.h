// Requests to the platform's SMM handlers.
#pragma once

#include "dxe/include/smm_messages.h"
#include "uefi/text.h"

namespace vey {

// 0 when nothing answers.
u8 SmmPlatformQuery(PlatformQuery command);

// The handler's answer; InvalidParameter when nothing answers, OutOfResources when the request cannot be sent.
Status SmmFactoryDataRequest(FactoryDataKind kind, Text text);

}  // namespace vey
