// F4 calls the administrator for help (CIRA) and F6 opens the ME's own setup (MEBx), as hot keys and as menu lines.
// Both only set a flag in the ME policy; the platform's ME drivers act on it later in the boot.
#pragma once

#include "uefi/console.h"

namespace vey {

void InstallAmtMenuEntries();

Status AmtGetPromptString(usize* index, const char16_t** text);
Status AmtKeyPressed(KeyData* key);
Status AmtGetHotKeys(usize* count, KeyData** keys);

}  // namespace vey
