// The four form sets and their strings in the HII database.
#pragma once

#include "dxe/setup_pages/dialog_strings.h"

namespace vey {

// Stops at the first form set that fails.
Status PublishFormSets();

// The strings as a list of their own, and the protocols that find strings and form sets.
void PublishSetupStrings();

// Undoes whatever the two above have done.
void WithdrawSetupPages();

HiiHandle GetFormSetHiiHandle(const Guid* formSet);
Status LookupSetupString(u32 slot, HiiHandle* list, StringId* id);

// In the platform language.
PoolString GetSetupText(SetupText text);

}  // namespace vey
