// The lines of the startup menu and of its language dialog, and where their texts come from.
#pragma once

#include "dxe/boot_flow/lib/dialog_lists.h"
#include "uefi/hii.h"

namespace vey {

inline constexpr usize MaxMenuItems = 15;
using MenuItems = DialogList<MenuItem, MaxMenuItems>;
using MessageLines = DialogList<MessageLine, 2>;

// A text of the setup pages; none when they or the slot do not exist.
PoolString GetSetupString(u32 slot);

// Each leaves the list as it is when the text is missing or the list is full. The package list comes from the driver
// that offers the line, and may be missing.
Status AddMenuItem(MenuItems& items, StringId text, u64 value, const Guid* packageList);
Status AddCodedMenuItem(MenuItems& items, u32 setupSlot, u64 value);
Status AddMessageLine(MessageLines& lines, StringId text);

}  // namespace vey
