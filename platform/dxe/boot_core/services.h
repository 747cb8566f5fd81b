// What the boot core offers to the drivers that it starts.
#pragma once

#include "uefi/system_table.h"

namespace vey::platform {

// The upper CMOS bank and the PCDs, which the emulated PC and its stock firmware lack.
void InstallHardwareStandIns();

void InstallDialogs();
// Turns the serial console into a UTF-8 terminal, from now on and on the next starts.
void SpeakUtf8OnSerial();
// Gives the screen and the terminals each letter as wide as it is drawn.
void MarkWideLettersOnConsoles();
void TakeScreen();

// Also brings back the language that was chosen in an earlier boot, and the glyphs for all.
void InstallLanguageService();

void InstallAdminPrompt();

// Returns when there is none, or it has been given.
void DemandPowerOnPassword();

// What a remote console asks for is read from a file on this disk.
void InstallAmtStandIn(Handle platformDisk);

// Does the ME's part after F4 or F6.
void ServeMeRequests();

}  // namespace vey::platform
