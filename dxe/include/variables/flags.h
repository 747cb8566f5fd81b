// The volatile variables that tell the setup pages what to show. ConfigFormsDriver writes them in every boot.
// Misspelt names are kept: other drivers look the variables up by them.
#pragma once

#include "dxe/include/variables/layout.h"

namespace vey {

// Made anew, whatever is found: the operating system can delete one and make it again non-volatile, and a copy with
// other attributes would refuse this write and decide what the pages show after every reset.
template <typename Flags>
Status WriteFlags(const Flags& flags) {
  DeleteVariable(Flags::Variable);
  return WriteVariable(Flags::Variable, VariableAttribute::UntilReset, BytesOf(flags));
}

// Written by a text-mode driver of the platform while it holds the console: the questions are not served meanwhile.
using TextModeDriverActive = SingleValue<u"VEY_IsTextModeUefiDriver">;

struct PlatformSupport : SetupVariable<u"PlatformSupport"> {
  u8 PrimaryBattery;
  u8 SecondaryBattery;
  u8 Wwan;
  u8 Reserved3;
  u8 Wlan;
  u8 Bluetooth;
  u8 Gps;
  u8 ManagementEngine;
  std::array<u8, 2> Data0;  // DataN: the platform's data from byte N on, which no page tests
  u8 Reserved10;
  std::array<u8, 2> Data2;
  u8 PowerControl;
  std::array<u8, 2> Data4;
  u8 EmbeddedController;  // a Super I/O when 0
  u8 Raid;
  std::array<u8, 6> LegacyPorts;
  u8 Tpm;
  u8 TpmCanBeDisabled;
  u8 SecondLan;
  u8 ClearPasswordJumper;
  std::array<u8, 3> Data20;
  u8 EmbeddedLan;
  u8 NoUsbStorage;
  std::array<u8, 3> Data25;
  u8 Data29;
  u8 CdRom;
  u8 Panel;
};
static_assert(offsetof(PlatformSupport, EmbeddedController) == 16 && offsetof(PlatformSupport, NoUsbStorage) == 32 &&
              sizeof(PlatformSupport) == 39);

// The setup application fills it in.
struct SetupMiscMemFlags : SetupVariable<u"SetupMiscMemFlags"> {
  u8 Unlocked;
  u8 AdminPasswordSet;
  u8 PowerOnPasswordSet;
  u8 FingerprintReader;
  u8 FastBootBlocked;
};
static_assert(sizeof(SetupMiscMemFlags) == 5);

struct SetupMemFlags : SetupVariable<u"SetupMemFlags"> {
  u8 TagOnTwoLines;
  u8 FeatureByteLines;
  u8 AdvancedInformation;
  u8 Raid;
};
static_assert(sizeof(SetupMemFlags) == 4);

struct SecurityMemFlags : SetupVariable<u"SecurtiyMemFlags"> {
  u8 TpmAccessible;
  // Only the password questions change it, so that the browser counts a new password as a change and saves it.
  u8 PasswordChanged;
  u8 LegacyAndSecureBoot;
  u8 ClearKeys;
  u8 ImportKeys;
  u8 ResetKeys;
  u8 Hidden6;
  u8 SecurityState;
  u8 Hidden8;
};
static_assert(sizeof(SecurityMemFlags) == 9);

struct MudAndSysIdsDisplay : SetupVariable<u"MudAndSysIdsDisplay"> {
  u8 LockUniqueData;
  u8 LockSystemIds;
};

struct RestoreApplyDisplay : SetupVariable<u"RestoreApplyDisplay"> {
  u8 LockRestoreFromUsb;
  u8 LockSaveCustomDefaults;
  u8 LockApplyCustomDefaults;
  u8 LockApplyFactoryDefaults;
};

struct PwDisplay : SetupVariable<u"PwDisplay"> {
  u8 LockAdminPassword;
  u8 LockPowerOnPassword;
};

struct VeyCpuFlags : SetupVariable<u"VeyCpuFlags"> {
  std::array<u8, 2> ProcessorPresent;
  std::array<u16, 2> MemoryDevices;  // of each memory array
};
static_assert(sizeof(VeyCpuFlags) == 6);

}  // namespace vey
