// Intel AMT: what a remote console asks of this boot, and the boot flow's own protocol on top of that.
#pragma once

#include "base/field.h"
#include "uefi/console.h"

namespace vey {

struct AmtStateProtocol {
  static constexpr Guid Id = "D25DC167-EB6A-432D-6591-BF8029B005BB"_guid;
  using Query = Status (*)(AmtStateProtocol* self, bool* answer);
  UnusedSlot Slot0, Slot1;
  Query StorageRedirection;
  UnusedSlot Slot3;
  Query KeepSecureBoot;
  UnusedSlot Slot5;
  Query EnterSetup, PauseBoot, InhibitPrompt, Spare, LockKeyboard;
  UnusedSlot Slot11;
  Query SerialOverLan;
};
static_assert(offsetof(AmtStateProtocol, EnterSetup) == 0x30 && offsetof(AmtStateProtocol, SerialOverLan) == 0x60);

enum class AsfCommand : u8 { None, Network, HardDrive, HardDriveSafeMode, Diagnostics, CdDvd };

struct [[gnu::packed]] AsfBootOptions {
  static constexpr u8 OptionsPresent = 0x16;
  static constexpr Bit<8> UsbInterface{};  // of the command's parameter
  u8 SubCommand;
  u8 Version;
  u32 IanaId;  // big-endian
  AsfCommand SpecialCommand;
  u16 SpecialCommandParam;
  u16 BootOptions;
  u16 OemParameters;

  bool IsBootPending() const { return SubCommand == OptionsPresent; }
  u8 RedirectedUsbInterface() const { return UsbInterface.Get(SpecialCommandParam); }
};
static_assert(sizeof(AsfBootOptions) == 13);

struct AsfBootOptionsProtocol {
  static constexpr Guid Id = "45DE9920-CD54-446A-A03C-22E6FBB451E4"_guid;
  UnusedSlot Slot0, Slot1, Slot2;
  Status (*GetBootOptions)(AsfBootOptionsProtocol* self, const AsfBootOptions** options);
};

enum class AmtValue : usize {
  SolTerminalPath = 1,  // gives a const DevicePathNode*
  BootOptions,          // gives a u16
  IsSolDevice,          // takes a Handle and gives a bool
};

enum class AmtAction : usize { StartBiosWatchdog = 1, StopWatchdog, MarkSolActive, StartOsWatchdog };

struct AmtBootProtocol {
  static constexpr Guid Id = "919383DE-EBAC-4924-0194-5259E00D657A"_guid;
  Status (*AmtInit)();
  // Both answer whether they know the kind.
  bool (*AmtGetValue)(AmtValue kind, void* inOut);
  bool (*AmtSetValue)(AmtAction kind);
  bool (*AmtIsAsfBootPending)();
  bool (*AmtIsStorageRedirectionActive)();
  bool (*AmtIsEnterSetupRequested)();
  bool (*AmtIsPauseBootRequested)();
  bool (*AmtIsPromptInhibited)();
  bool (*AmtGetSpareState)();
  bool (*AmtIsKeyboardLocked)();
  bool (*AmtIsSolEnabled)();
  Status (*AmtAsfBoot)();
  // Call it from index 0 until it gives NotFound. The texts stay the driver's.
  Status (*AmtGetPromptString)(usize* index, const char16_t** text);
  Status (*AmtKeyPressed)(KeyData* key);
  // The caller frees the keys.
  Status (*AmtGetHotKeys)(usize* count, KeyData** keys);
};
static_assert(sizeof(AmtBootProtocol) == 15 * sizeof(void*));

// Markers that other drivers install.
inline constexpr Guid AmtMessageTriggerGuid = "71202EEE-5F53-40D9-AB3D-9E0C26D96657"_guid;
inline constexpr Guid MebxLaunchProtocolGuid = "2C9BCC51-3E9D-4EFE-9BC3-E5823DE6F6C0"_guid;
inline constexpr Guid ConsoleRedirectionReadyGuid = "97D59F89-7B5B-477D-9FC4-72B3065B5A51"_guid;

}  // namespace vey
