// What HECI1's status registers say about the ME.
#pragma once

#include "uefi/status.h"

namespace vey {

enum class MeFwState : u8 { Absent, Present, AlternateMode };

MeFwState GetMeFwState();

// The answers of HeciPpi's GetMeMode.
enum class MeMode : u32 { Normal = 0, Debug = 2, Mode3 = 3, Override = 4, Alternate = 5, Unknown = 6 };

// Both are DeviceError when HECI1 is not usable.
Result<MeMode> GetMeMode();
Result<u32> GetMeStatus();

// Status 4, through the configuration index and data ports, which are left as they were.
u32 ReadMeStatusRegister64();

}  // namespace vey
