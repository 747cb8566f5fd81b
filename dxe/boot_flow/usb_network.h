// The USB network adapters that a board can boot from.
#pragma once

#include <span>

#include "uefi/system_table.h"

namespace vey {

// The files lie in a firmware volume; null means that there is none.
struct UsbNicEntry {
  u16 VendorId, ProductId;
  const Guid* LegacyRomFile;
  const Guid* DriverFile;
};

inline constexpr Guid UsbNicDriverFile1Guid = "A17522AF-9E76-4F11-44B9-0C6B97B8F095"_guid;
inline constexpr Guid UsbNicDriverFile2Guid = "4EF6D074-CF71-4C60-801D-21E96617BBF4"_guid;

inline constexpr UsbNicEntry SupportedUsbNics[] = {
    {0x0BDA, 0x8153, nullptr, &UsbNicDriverFile1Guid}, {0x17E9, 0x4352, nullptr, &UsbNicDriverFile2Guid},
    {0x17E9, 0x4351, nullptr, &UsbNicDriverFile2Guid}, {0x17E9, 0x430A, nullptr, &UsbNicDriverFile2Guid},
    {0x17E9, 0x4327, nullptr, &UsbNicDriverFile2Guid}, {0xFFFF, 0xFFFF, nullptr, nullptr},
};

struct UsbNicBoard {
  u32 PlatformId;
  std::span<const UsbNicEntry> List;
};

// The one thing in which the builds of the driver differ: each links one file of boards/.
extern const std::span<const UsbNicBoard> UsbNicBoardTable;

// This board's entry for the USB device, or null.
const UsbNicEntry* FindUsbNicEntry(Handle device);

// Starts the driver of the first listed adapter that is attached. Unsupported when none is, or none is wanted.
Status LoadUsbNicDrivers();

}  // namespace vey
