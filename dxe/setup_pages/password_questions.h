// The dialogs that create, change and check the BIOS passwords. A change takes effect at the next save.
#pragma once

#include "uefi/status.h"

namespace vey {

Status CreateAdminPasswordHandler();
Status CreatePowerOnPasswordHandler();

// An empty new password removes it. A wrong old one gives AccessDenied.
Status ChangeAdminPasswordHandler();
Status ChangePowerOnPasswordHandler();

// Whether an action that needs the administrator may go on. In doubt it may not.
bool VerifyAdminPassword();

}  // namespace vey
