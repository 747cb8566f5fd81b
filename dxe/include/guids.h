// The GUIDs that the three programs share with each other and with the platform.
#pragma once

#include "uefi/guid.h"

namespace vey {

// Vendors of variables
inline constexpr Guid VeyVariableGuid = "FB3B9ECE-4ABA-4933-B49D-B4D67D892351"_guid;
inline constexpr Guid FactoryDataGuid = "20AB3EB1-3C8F-4A4C-B87E-372426066D97"_guid;
inline constexpr Guid BornOnDateGuid = "8C372886-D814-4E20-A7C9-88F1A76295FA"_guid;

// Each program's own: its file in the firmware volume, its string package list and its caller id
inline constexpr Guid BootFlowPackageListGuid = "D77C900D-A1C7-41C5-B989-0C3D37FCA432"_guid;
inline constexpr Guid MenuAppFileGuid = "9D8243E8-8381-453D-ACEB-C350EE7757CA"_guid;
inline constexpr Guid SetupStringPackageListGuid = "A0A3FEC9-FE9D-4CE7-8DB4-9C54F3F19E5A"_guid;

// The platform's applications
inline constexpr Guid SetupAppFileGuid = "96D0626B-71D5-4001-AC71-E05B103BD45D"_guid;
inline constexpr Guid DiagnosticsAppFileGuid = "AF8898C9-9B92-4556-8318-E425C9DE0A65"_guid;
inline constexpr Guid OptionRomAppFileGuid = "C426C295-9829-441E-931E-9CE35E3F9FE6"_guid;
inline constexpr Guid BootMenuAppFileGuid = "EB6B71C3-0659-4A8A-8AE1-DAD2F5192C62"_guid;
inline constexpr Guid BiosUpdateAppFileGuid = "B1DAC9BD-132E-4F9F-B2CA-14FDC65BD661"_guid;

// Markers: protocols without an interface
inline constexpr Guid FastBootOverrideGuid = "43B3C11F-2B67-4261-AE45-7B81D2310067"_guid;
inline constexpr Guid AmtSolActiveGuid = "1EB375B8-384D-4393-801B-A489FF92EC23"_guid;
inline constexpr Guid BootMenuEntryNotifyGuid = "E54FA45C-3FE8-49C9-86C5-A86E689BC437"_guid;
inline constexpr Guid SystemInfoEventGuid = "769ECFD6-AA42-4DE4-841C-E774B79D55BD"_guid;

}  // namespace vey
