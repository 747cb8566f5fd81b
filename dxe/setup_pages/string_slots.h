// Which string of which form set each setup-string slot names.
#pragma once

#include "dxe/include/setup_forms.h"
#include "dxe/include/setup_strings.h"

namespace vey {

struct SetupStringSlot {
  const Guid* FormSet;  // null: the list that holds the strings alone
  StringId Id;
};

inline constexpr auto SetupStringSlots = [] {
  struct Run {
    u32 FirstSlot;
    StringId FirstId;
    u8 Count = 1;
    u8 IdStep = 1;
    const Guid* FormSet = &MainFormSetGuid;
  };
  using namespace SetupSlot;
  // The slots without a name are on no page.
  constexpr Run Runs[] = {
      {.FirstSlot = TpmVersion, .FirstId = 979, .FormSet = &SecurityFormSetGuid},
      {SystemBios, 713},
      {LastUpdateCheck, 760},
      {ProductName, 688},
      {SerialNumber, 714},
      {5, 700},
      {SkuNumber, 698},
      {7, 702},
      {Uuid, 715},
      {BoardCtNumber, 696},
      {ChassisAssetTag, 716, 2},
      {AssetTrackingNumber, 718, 2},
      {MemorySize, 712},
      {FeatureByte, 796, FeatureByteLines},
      {SetupSlot::BuildId, 690},
      {ProductFamily, 692},
      {BoardId, 694},
      {.FirstSlot = Blank, .FirstId = 517, .FormSet = nullptr},
      {VideoBiosVersion, 720},
      {EmbeddedControllerVersion, 721},
      {SuperIoVersion, 722},
      {27, 704},
      {BatterySerialNumber, 724, 2, 2},
      {30, 727, 4},
      {MacAddress, 821, 2, 2},
      {MeVersion, 818},
      {SetupSlot::BornOnDate, 706},
      {SetupSlot::BiosInstallDate, 758},
      {BiosVersion, 754},
      {BiosReleaseDate, 756},
      {CacheSize, 807, 2},
      {ProcessorType, 707, 2},
      {ProcessorSpeed, 710, 2},
      {ProcessorStepping, 813, 2},
      {Microcode, 810, 2},
      {MemorySpeed, 816},
      {MemoryLocator, 764, 2 * DevicesPerArray, 2},
      {MemoryContents, 763, 2 * DevicesPerArray, 2},
      {.FirstSlot = SelectLanguage, .FirstId = 552, .FormSet = &AdvancedFormSetGuid},
      {.FirstSlot = LanguageNames.front(), .FirstId = 553, .Count = 14, .FormSet = &AdvancedFormSetGuid},
      {UsbTypeCVersion, 679, UsbTypeCControllers},
      {OptionRomManagement, 1003},
      {SiliconInitRevision, 843},
      {PanelType, 737},
      {PanelSerialNumber, 739},
      {.FirstSlot = LanguageNames.back(), .FirstId = 567, .FormSet = &AdvancedFormSetGuid},
  };
  std::array<SetupStringSlot, Last + 1> slots{};
  for (const Run& run : Runs) {
    for (u8 index = 0; index < run.Count; ++index) {
      slots[run.FirstSlot + index] = {run.FormSet, static_cast<StringId>(run.FirstId + index * run.IdStep)};
    }
  }
  return slots;
}();
static_assert(std::ranges::count(SetupStringSlots, 0, &SetupStringSlot::Id) == 0);

}  // namespace vey
