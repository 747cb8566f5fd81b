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

namespace SetupSlot {
inline constexpr u32 SelectLanguage = 84;
// By the index of LanguageSelectProtocol.
inline constexpr std::array<u32, 15> LanguageNames = {85, 86, 87, 88, 89, 90, 91, 92, 93, 94, 95, 96, 97, 98, 109};
inline constexpr u32 Last = 109;
}  // namespace SetupSlot

}  // namespace vey
