// GUIDs of outside interfaces that this project assigned itself. A board maker with other values changes them here.
#pragma once

#include "uefi/guid.h"

namespace vey {

inline constexpr Guid MenuEntryF5Guid = "9D0ECA91-88A2-4C8C-B299-773241283540"_guid;
inline constexpr Guid MenuEntryF7Guid = "C769A118-0A2C-463C-8F90-7D67C3B9519F"_guid;
inline constexpr Guid MenuEntryF8Guid = "B3AF9887-1025-4ACD-A0CA-005C6AA06DD5"_guid;
inline constexpr Guid UsbDeviceFilterProtocolGuid = "52C0635E-66D2-49A7-814E-4BB90860B6DA"_guid;
inline constexpr Guid PlatformSupportDataProtocolGuid = "60EA9710-BE18-46D1-AE0F-07B7FB8CF4FD"_guid;
inline constexpr Guid PrebootAuthStringsGuid = "5B0F6E52-7C1D-4A86-93E4-2D7A1C08B6F3"_guid;
inline constexpr Guid FailedVariableWriteDataGuid = "E3A4D81B-60C9-4F27-8B5D-94C1F72E0A6D"_guid;

}  // namespace vey
