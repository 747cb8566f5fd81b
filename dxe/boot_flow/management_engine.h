// The state of the Management Engine, and the messages that the boot flow sends it.
#pragma once

#include "dxe/include/management_engine.h"

namespace vey {

enum class PchFamily : u32 { Desktop = 1, LowPower, Unknown };

PchFamily GetPchFamily();

// The USB port on which AMT presents its redirected drives.
inline constexpr u8 DesktopRedirectionPort = 15;
inline constexpr u8 LowPowerRedirectionPort = 11;

// Unsupported without the protocol or the HOB, NotFound without the block.
Result<MePolicyBlock*> FindMePolicyBlock();
Result<const MeDataHob*> FindMeDataHob();

// Read once in a boot, and only when the policy block exists; null until then.
const MeBiosExtensionSetup* ReadMeBiosExtensionSetup();

void ReadMePlatformType();
bool IsMeInNormalMode();

// The ME resets the system when firmware or operating system take longer than AMT allows them.
enum class AsfTimer { Bios, Os };
void SendAsfStartWatchdog(AsfTimer timer);
void SendAsfStopWatchdog();

}  // namespace vey
