// The overclocking watchdog: it resets a platform that hangs after a risky change, and remembers over a reset whether
// that reset was expected. Without an ACPI window there is no watchdog: nothing is written, and all answers are no.
#pragma once

#include "uefi/status.h"

namespace vey {

Result<u16> WatchdogRegisterAddress();

// InvalidParameter unless seconds is 1 to 1023.
Status WatchdogReloadAndStart(u32 seconds);
void WatchdogDisable();

// From now on a reset is expected. The watchdog keeps running.
void WatchdogAllowKnownReset();

// Whether it ran out before this boot.
bool WatchdogCheckStatus();
bool WatchdogIsRequired();
bool WatchdogIsEnabled();

// Turns what the last reset left into the answer of WatchdogCheckStatus. Does not return after an unexpected reset.
void WatchdogCheckAfterReset();

// Stops a running watchdog, and wipes what it has recorded.
void WatchdogStopAndClear();

// Its ResetListenerPpi, then WatchdogPpi.
void InstallWatchdogPpis();

}  // namespace vey
