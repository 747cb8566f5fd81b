// The dialogs that create, change and check the BIOS passwords. A change takes effect at the next save.
#pragma once

#include "uefi/status.h"

namespace vey {

Status CreateAdminPasswordHandler();
Status CreatePowerOnPasswordHandler();

// An empty new password removes it. A wrong old one gives AccessDenied.
Status ChangeAdminPasswordHandler();
Status ChangePowerOnPasswordHandler();

// Whether an action that needs the administrator may go on, and whether the user was asked for the password. In
// doubt it may not.
enum class AdminCheck { NotAsked, Passed, Refused };
AdminCheck CheckAdminPassword();
inline bool VerifyAdminPassword() { return CheckAdminPassword() != AdminCheck::Refused; }

}  // namespace vey
