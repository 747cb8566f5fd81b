// The boot-device-selection core publishes this table; the boot flow driver fills it.
#pragma once

#include "uefi/device_path.h"

namespace vey {

// A null path ends a list of these.
struct DevicePathTypeEntry {
  enum class Role : u64 { Connect = 0, ConsoleOutput = 1, ConsoleInput = 4 };
  const void* Path;
  Role Type;
};

// Boot options with these descriptions are the core's own business.
struct ExcludedDescriptions {
  const char16_t* const* Names;
  usize Count;
};

struct BdsHookTable {
  static constexpr Guid Id = "1B1872A5-8765-4AFA-ADCB-8C9E648A2A12"_guid;
  FixedPath<15> UsbKeyboardPath;
  FixedPath<34> Ps2KeyboardPath;
  FixedPath<30> InternalDisplayPath;
  const DevicePathTypeEntry* ConsoleList;
  const DevicePathTypeEntry* ConnectList;
  const DevicePathNode* SataControllerPath;
  const DevicePathNode* LanControllerPath;
  FixedPath<73> SerialTerminalPath;
  bool (*Init)();
  void (*ConsoleSetup)();
  void (*Spare)();
  Status (*AmtBoot)();
  Guid Platform;
  void (*AmtHotKeys)();
  void (*BeforeBoot)();
  u8 Setting100;
  Status (*LoadLegacyPxeRoms)(bool installBuiltIn);
  u8 Setting110;
  Status (*DispatchLegacyRoms)(bool storageRoms, bool otherRoms);
  u8 Setting120;
  bool (*EnterSetupQuery)();
  Status (*ShowWarnings)();
  UnusedSlot Reserved138[6];
  const ExcludedDescriptions* Excluded;
};
static_assert(offsetof(BdsHookTable, InternalDisplayPath) == 0x31 && offsetof(BdsHookTable, ConsoleList) == 0x50 &&
              offsetof(BdsHookTable, Init) == 0xC0 && offsetof(BdsHookTable, Setting100) == 0x100 &&
              offsetof(BdsHookTable, ShowWarnings) == 0x130 && offsetof(BdsHookTable, Excluded) == 0x168);

inline constexpr Guid BdsHookPlatformGuid = "C358B1F8-8A88-40B6-89BB-28ECD6EDDB24"_guid;
inline constexpr Guid PreBootEventGroupGuid = "B441DF87-8D94-4811-85F7-0F9A7BF89D2A"_guid;

}  // namespace vey
