// A program's strings, the console, and the platform's boxes and prompts.
#pragma once

#include "dxe/include/setup_variables.h"
#include "uefi/hii.h"

namespace vey {

// A string of the first package list with this GUID.
PoolString GetModuleString(const Guid& packageList, StringId id);

// A pair around every dialog and launch that writes to the screen.
void ClaimConsole();
void ReleaseConsole();

// Waits for Enter. Nothing happens when the platform has no message box.
void ShowMessageBox(const char16_t* title, std::span<const char16_t* const> lines);

// The maker's logo is no longer on the screen, so the operating system must not draw it again.
void ClearBootLogo();

// The administrator check of the boot actions. Whatever keeps it from being made refuses.
bool CheckBootAdmin();

// That check, when this security option asks for it.
bool PassesBootPrompt(u8 SecurityOptions::* prompt);

}  // namespace vey
