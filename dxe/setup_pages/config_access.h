// Loads and saves the pages. Each var store that the pages declare is the UEFI variable of the same name and GUID,
// whichever form set asks; no other variable is served.
#pragma once

#include "uefi/config_access.h"

namespace vey {

Status SetupExtractConfig(ConfigAccessProtocol::Self, const char16_t* request, const char16_t** progress,
                          char16_t** results);
Status SetupRouteConfig(ConfigAccessProtocol::Self, const char16_t* configuration, const char16_t** progress);

// A password that was created, changed or cleared waits for the next successful save.
void MarkPasswordPending();
// Whether a password was left waiting since the last call.
bool TakeNewlyPendingPassword();

enum class PendingPassword : bool { Drop, Commit };
void CommitPendingPassword(PendingPassword fate);

bool IsSecurityStateSet();

}  // namespace vey
