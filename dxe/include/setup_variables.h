// The variables of the setup pages that the boot flow and the startup menu read.
#pragma once

#include "dxe/include/variables/layout.h"

namespace vey {

struct BootOptions : SetupVariable<u"VEY_BootOptions"> {
  u8 NetworkBoot;
  u8 Reserved1;
  u8 FastBoot;
  u8 StartupDelay;  // in units of 5 s
  u8 CdRomBoot;
  u8 UsbStorageBoot;

  bool IsNetworkBootEnabled() const { return NetworkBoot == 1; }
};
static_assert(sizeof(BootOptions) == 6);

struct [[gnu::packed]] SecurityOptions : SetupVariable<u"VEY_SecurityOptions"> {
  u16 PasswordMinimumLength;
  u8 SymbolRequired;
  u8 NumberRequired;
  u8 UpperCaseRequired;
  u8 LowerCaseRequired;
  u8 SpacesAllowed;
  u8 LegacySupport;
  u8 Hidden8;
  u8 LocksUefiCaKey;
  u8 SystemManagementCommand;
  u8 HonorClearPasswordJumper;
  u8 PromptOnBootMenu;
  u8 PromptOnRecovery;
  u8 PromptOnNetworkBoot;
};
static_assert(sizeof(SecurityOptions) == 15);

enum class OptionRomPolicy : u8 { AllLegacy, AllUefi, UefiExceptVideo };

struct DeviceOptions : SetupVariable<u"VEY_DeviceOptions"> {
  u8 EmbeddedLan;
  u8 NumLock;
  u8 Reserved2;
  OptionRomPolicy RomPolicy;
  u8 WakeOnLan;
};
static_assert(sizeof(DeviceOptions) == 5);

struct [[gnu::packed]] VendorBootList {
  static constexpr usize Capacity = 25;
  u16 Count;
  std::array<u8, Capacity> Position;  // the order shown: indexes into BootNumber, counted from 1
  std::array<u16, Capacity> BootNumber;
  u8 ListEnabled;
  u8 Reserved78;
  std::array<u8, Capacity> EntryEnabled;
};
static_assert(sizeof(VendorBootList) == 104);

struct UefiBootOrder : SetupVariable<u"VEY_UefiBootOrder"> {
  VendorBootList List;
};

struct LegacyBootOrder : SetupVariable<u"VEY_LegacyBootOrder"> {
  VendorBootList List;
};

struct MeOptions : SetupVariable<u"MeOptions"> {
  u8 Supported;
  u8 SolTerminalVt100;  // ANSI when 0
  u8 VerboseBootMessages;
  u8 ProvisioningLocked;
  u8 UsbKeyProvisioning;
  u8 Unconfigure;
  std::array<u8, 3> Reserved6;
  u8 ActiveManagement;
  u8 Reserved10;
  u8 Watchdog;
  u8 OsWatchdogTime;
  u8 BiosWatchdogTime;
  std::array<u8, 5> Reserved14;
  u8 CiraTimeout;
  std::array<u8, 12> Reserved20;
  u8 UsbRedirection;
  u8 ConfirmUnconfigure;
  std::array<u8, 8> Reserved34;
};
static_assert(offsetof(MeOptions, CiraTimeout) == 19 && offsetof(MeOptions, UsbRedirection) == 32 &&
              sizeof(MeOptions) == 42);

// Set at the factory. The setup pages never write it.
struct FactoryConfigFlags : SetupVariable<u"FactoryConfigFlags", FactoryDataGuid> {
  std::array<u8, 2> Reserved0;
  u8 TheftRecoveryDisabled;
  u8 Reserved3;
  u8 TpmDisabled;
  std::array<u8, 9> Reserved5;
  u8 NetworkUpdateDisabled;
  std::array<u8, 4> Reserved15;
  u8 BitLockerDiskMode;  // switch the disk mode while a BitLocker disk boots
  std::array<u8, 4> Reserved20;
};
static_assert(offsetof(FactoryConfigFlags, NetworkUpdateDisabled) == 14 &&
              offsetof(FactoryConfigFlags, BitLockerDiskMode) == 19 && sizeof(FactoryConfigFlags) == 24);

inline bool IsNetworkBootEnabled() {
  const auto options = ReadVariableAs<BootOptions>();
  return options && options->IsNetworkBootEnabled();
}

}  // namespace vey
