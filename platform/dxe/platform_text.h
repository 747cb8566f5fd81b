// The reference platform's own texts, each in the language that PlatformLang names when it is shown, so that a
// language chosen in the startup menu or in setup holds at once.
#pragma once

#include "strings/platform_strings.h"
#include "uefi/hii.h"

namespace vey::platform {

namespace Says = PlatformStringsId;

inline constexpr Guid PlatformTextsGuid = "5E1C9A47-0B3D-4F62-9E8A-7C21D4B6F093"_guid;

// The first image that speaks registers the texts for the rest of the boot. Empty only without memory.
inline PoolString Say(StringId id) {
  HiiHandle list = FindPackageList(PlatformTextsGuid);
  if (list == nullptr) list = AddPackageList(PlatformTextsGuid, nullptr, {PlatformStrings}).value_or(nullptr);
  PoolString text = list != nullptr ? GetStringWithFallback(list, id) : PoolString();
  return text ? std::move(text) : PoolString::CopyOf(u"");
}

}  // namespace vey::platform
