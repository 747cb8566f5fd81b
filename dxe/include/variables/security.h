// The variables of the Security pages.
#pragma once

#include "dxe/include/setup_variables.h"
#include "dxe/include/variables/layout.h"

namespace vey {

struct TpmOptions : SetupVariable<u"TpmOptions"> {
  u8 Available;
  u8 Enabled;
  u8 ClearOnNextBoot;
  u8 Reserved3;
};

struct SoftwareGuardTech : SetupVariable<u"SoftwareGuardTech"> {
  enum : u8 { Disabled, Enabled, SoftwareControl };
  u8 Supported;
  u8 Mode;
  std::array<u8, 6> Reserved2;
};

// The password state of the chosen drive; the drive's driver fills it in.
struct Platterbolt : SetupVariable<u"VEY_Platterbolt"> {
  u8 Supported;
  u8 Enabled;
  std::array<u8, 2> Unchangeable;  // either one holds until the power is cycled
  std::array<u8, 4> Reserved4;
  u8 MasterPasswordSet;
  u8 Automatic;
  u8 AutomaticOnOtherSystem;
  u8 WasAutomatic;
};
static_assert(sizeof(Platterbolt) == 12);

struct TheftRecoveryFlags : SetupVariable<u"TheftRecoveryFlags", BornOnDateGuid> {
  std::array<u8, 32> Reserved0;
  u8 Active;
};

struct TheftRecoveryUserDisable : SetupVariable<u"TheftRecoveryUserDisable"> {
  u8 Disabled;
  u8 Reserved1;
};

struct PartitionTableBackup {
  u8 Enabled;
  u8 DriveHasTable;
};
struct MbrSaveRestore : SetupVariable<u"VEY_MbrSaveRestore">, PartitionTableBackup {};
struct GptSaveRestore : SetupVariable<u"VEY_GptSaveRestore">, PartitionTableBackup {};

struct BlockSidAuthSetup : SetupVariable<u"BlockSidAuthSetup"> {
  u8 AllowSidAuthentication;
  u8 Reserved1;
};

using TpmPolicy = SingleValue<u"TpmPolicy">;
using AdminAtPowerOnAuthPolicy = SingleValue<u"AdminAtPowerOnAuthPolicy">;
using WakeOnLanPowerOnPasswordPolicy = SingleValue<u"WakeOnLanPowerOnPasswordPolicy">;
using PromptOnCapsuleUpdate = SingleValue<u"A37B8ABB">;
using PhysicalPresenceInterface = SingleValue<u"A3521D6A">;
using FingerPrintReset = SingleValue<u"FingerPrintReset">;

}  // namespace vey
