// The GUIDs and ids by which other modules know the setup pages.
#pragma once

#include "uefi/ifr.h"

namespace vey {

inline constexpr Guid UefiDriversFormSetGuid = "23D6D0FE-1F6F-4260-8AE2-5E97BF09B0C9"_guid;
inline constexpr Guid AdvancedFormSetGuid = "61F90F18-922D-4F5A-BA21-5D11ED8DD1D5"_guid;
inline constexpr Guid SecurityFormSetGuid = "D6E5D4DD-1537-4680-B804-676FB7E36DB5"_guid;
inline constexpr Guid MainFormSetGuid = "4D2B0B66-3C1E-4115-B810-30EF8669EB08"_guid;

inline constexpr Guid DriverFormSetClassGuid = "E58809F8-FBC1-48E2-883A-A30FDC4B441E"_guid;
inline constexpr Guid SetupFormSetClassGuid = "940591D7-BF74-4A56-AFAC-F7A02BEAE023"_guid;

// The first form of every form set.
inline constexpr FormId RootForm = 1;

namespace MainForm {
enum : FormId {
  BasicInformation = 2,
  AdvancedInformation = 3,
  IgnoreChanges = 4,
  ApplyFactoryDefaults = 5,
  ApplyCustomDefaults = 6,
  UniqueData = 7,
  SystemIds = 8,
  ReplicatedSetup = 9,
  UpdateBios = 10,
  SaveCustomDefaults = 11,
  DateAndTime = 12,
  UpdatePreferences = 32785,
  NetworkSettings = 32787,
};
}

namespace SecurityForm {
enum : FormId {
  PasswordPolicies = 2,
  Tpm = 3,
  RestoreDefaults = 7,
  SelectDriveToLock = 8,
  DriveLock = 9,
  SelectDriveToErase = 10,
  DriveUtilities = 12,
};
}

namespace AdvancedForm {
enum : FormId {
  Boot = 2,
  System = 5,
  BuiltInDevices = 6,
  Ports = 7,
  OptionRoms = 8,
  Graphics = 9,
  SecureBoot = 11,
  ScheduledPowerOn = 12,
  Language = 13,
  MacAddress = 34061,
  RootPorts = 34817,
  RemoteManagement = 36868,
  PowerManagement = 36869,
  ElectronicLabels = 36870,
  Chipset = 36871,
};
}

// The places where other drivers insert questions.
namespace FormLabel {
enum : u16 {
  AdvancedMenu = 0x0001,
  FirstBootList = 0x0004,
  SecondBootList = 0x0003,
  Graphics = 0x000A,
  MacAddress = 0x850E,
  MacAddressSecond = 0x8512,
  MacAddressThird = 0x8510,
  DrivesToLock = 0x000A,
  DrivesToErase = 0x0001,
  DrivesToEraseEnd = 0x0002,
  End = 0xFFFF,
};
}

// The questions that ConfigFormsDriver or the reference platform serves. The forms give the ids of the others.
namespace SetupQuestion {
enum : QuestionId {
  Diagnostics = 4097,
  UpdateBiosFromMedia = 4098,
  SaveCustomDefaults = 4099,
  ApplyCustomDefaults = 4100,
  ApplyFactoryDefaults = 4101,
  IgnoreChangesAndExit = 4102,
  SaveChangesAndExit = 4103,
  FeatureByte = 4104,
  BuildId = 4105,
  SerialNumber = 4106,
  SkuNumber = 4107,
  ProductFamily = 4108,
  BoardCtNumber = 4109,
  ProductName = 4110,
  AssetTrackingNumber = 8192,
  OwnershipTag = 8197,
  ChangePowerOnPassword = 8212,
  ChangeAdminPassword = 8213,
  RestoreSecurityDefaults = 8220,
  ConfirmSecurityDefaults = 8221,
  CreateAdminPassword = 8231,
  CreatePowerOnPassword = 8232,
  OptionRomPolicy = 12289,
  FastBoot = 12290,
  Language = 12291,
  OptionRomManagement = 61441,
};
}

}  // namespace vey
