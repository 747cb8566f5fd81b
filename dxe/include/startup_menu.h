// How other modules start the startup menu and add lines to it.
#pragma once

#include "dxe/include/assigned_guids.h"
#include "uefi/hii.h"

namespace vey {

// The first two bytes of PreBootLauncher's load options.
enum class StartupMenuKey : u16 {
  ShowMenu = 0x00F0,
  SystemInformation = 0x00F1,
  Diagnostics = 0x00F2,
  OptionRoms = 0x00F3,
  EntryF4 = 0x00F4,
  EntryF5 = 0x00F5,
  EntryF6 = 0x00F6,
  EntryF7 = 0x00F7,
  EntryF8 = 0x00F8,
  BootMenu = 0x00F9,
  Setup = 0x0F10,
  SystemRestore = 0x0F11,
  NetworkBoot = 0x0F12,
  UpdateBios = 0x0F13,
  SelectLanguage = 0x0F14,
  Diagnostics1 = 0xF201,
  Diagnostics2 = 0xF202,
  Diagnostics3 = 0xF203,
  ContinueBoot = 0xFFFF,
};

inline constexpr Guid MenuEntryF4Guid = "86873C31-F144-411D-A088-F924A5E79EC8"_guid;
inline constexpr Guid MenuEntryF6Guid = "0A1697A9-D934-48A9-9C4D-B5B4D6BF7E46"_guid;

// The interface of a MenuEntryProtocol: a line of the menu, installed under the GUID of its key.
struct MenuEntryRecord {
  vey::StringId StringId;
  const Guid* PackageListGuid;
  void (*Invoke)();
  bool ExitAfter;
};
static_assert(sizeof(MenuEntryRecord) == 32);

// The load options of the platform's applications.
enum class SetupAppOption : char { SystemInformation = '1', Setup = '2' };
inline constexpr u8 BootMenuNetworkOption = 0x01;
inline constexpr std::array<u8, 24> BiosUpdateOption = {0x17};

}  // namespace vey
