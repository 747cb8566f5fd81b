// How other modules find the strings and form sets of the setup pages.
#pragma once

#include "uefi/hii.h"

namespace vey {

struct SetupStringProtocol {
  static constexpr Guid Id = "BD5C43F3-7BEB-4764-855C-22A1D793ADEC"_guid;
  Status (*LookupSetupString)(u32 slot, HiiHandle* list, StringId* id);
};

struct FormSetHandleProtocol {
  static constexpr Guid Id = "456D3AC5-CAF0-4E4A-A06C-9EBE60D3C5F1"_guid;
  HiiHandle (*GetFormSetHiiHandle)(const Guid* formSet);
};

// Stores the text of a slot; the caller keeps the text.
struct SetupStringWriterProtocol {
  static constexpr Guid Id = "4C55150B-5245-4F24-AE9E-9CEA0255F986"_guid;
  Status (*SetString)(u32 slot, const char16_t* text);
};

// A slot names one string of the pages. Most are values that are filled in at run time.
namespace SetupSlot {
inline constexpr u32 TpmVersion = 0;
inline constexpr u32 SystemBios = 1;
inline constexpr u32 LastUpdateCheck = 2;
inline constexpr u32 ProductName = 3;
inline constexpr u32 SerialNumber = 4;
inline constexpr u32 SkuNumber = 6;
inline constexpr u32 Uuid = 8;
inline constexpr u32 BoardCtNumber = 9;
inline constexpr u32 ChassisAssetTag = 10;      // two lines
inline constexpr u32 AssetTrackingNumber = 12;  // two lines
inline constexpr u32 MemorySize = 14;
inline constexpr u32 FeatureByte = 15;
inline constexpr u32 FeatureByteLines = 5;
inline constexpr u32 BuildId = 20;
inline constexpr u32 ProductFamily = 21;
inline constexpr u32 BoardId = 22;
inline constexpr u32 Blank = 23;
inline constexpr u32 VideoBiosVersion = 24;
inline constexpr u32 EmbeddedControllerVersion = 25;
inline constexpr u32 SuperIoVersion = 26;
inline constexpr u32 BatterySerialNumber = 28;  // of two batteries
inline constexpr u32 MacAddress = 34;           // of two controllers
inline constexpr u32 MeVersion = 36;
inline constexpr u32 BornOnDate = 37;
inline constexpr u32 BiosInstallDate = 38;
inline constexpr u32 BiosVersion = 39;
inline constexpr u32 BiosReleaseDate = 40;
// Of the first processor; the second has the next slot.
inline constexpr u32 CacheSize = 41;
inline constexpr u32 ProcessorType = 43;
inline constexpr u32 ProcessorSpeed = 45;
inline constexpr u32 ProcessorStepping = 47;
inline constexpr u32 Microcode = 49;
inline constexpr u32 MemorySpeed = 51;
// Of the devices of two memory arrays.
inline constexpr u32 MemoryLocator = 52;
inline constexpr u32 MemoryContents = 68;
inline constexpr u32 DevicesPerArray = 8;
inline constexpr u32 UsbTypeCVersion = 99;
inline constexpr u32 UsbTypeCControllers = 6;
inline constexpr u32 OptionRomManagement = 105;
inline constexpr u32 SiliconInitRevision = 106;
inline constexpr u32 PanelType = 107;
inline constexpr u32 PanelSerialNumber = 108;
inline constexpr u32 SelectLanguage = 84;
// By the index of LanguageSelectProtocol.
inline constexpr std::array<u32, 15> LanguageNames = {85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 109};
inline constexpr u32 Last = 109;
}  // namespace SetupSlot

}  // namespace vey
