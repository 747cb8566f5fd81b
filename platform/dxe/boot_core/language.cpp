#include "dxe/include/dialogs.h"
#include "dxe/include/guids.h"
#include "font/glyphs.h"
#include "platform/dxe/boot_core/services.h"
#include "uefi/hii.h"
#include "uefi/services.h"
#include "uefi/variables.h"

namespace vey::platform {
namespace {

constexpr Guid FontListGuid = "7A1E54C9-3B02-4D6F-A8E1-5C93F0247B6D"_guid;

// PlatformLang belongs to the stock firmware, which need not keep a language that it does not know.
constexpr VariableId ChosenLanguageVariable{u"ChosenLanguage", VeyVariableGuid};

constexpr char Tags[][6] = {"en-US", "de-DE", "es-ES", "it-IT", "fr-FR", "ja-JA", "pt-PT", "da-DA",
                            "sv-SV", "nl-BE", "no-NO", "fi-FI", "zh-CN", "zh-TW", "ru-RU"};

// The owner's choice only: a copy that the operating system could have made is not one.
u8 ChosenLanguage() {
  const u8 index = ReadOwnerVariableAs<u8>(ChosenLanguageVariable).value_or(0);
  return index < std::size(Tags) ? index : 0;
}

Status Announce(u8 index) { return WriteVariable(PlatformLangVariable, VariableAttribute::All, BytesOf(Tags[index])); }

Status Choose(u8 index, bool) {
  if (index >= std::size(Tags)) return Status::InvalidParameter;
  // A copy with other attributes would refuse the write.
  if (const auto stored = ReadVariable(ChosenLanguageVariable);
      stored && stored->Attributes != VariableAttribute::FirmwareOnly)
    DeleteVariable(ChosenLanguageVariable);
  RETURN_IF_ERROR(WriteVariable(ChosenLanguageVariable, VariableAttribute::FirmwareOnly, BytesOf(index)));
  return Announce(index);
}

constexpr LanguageSelectProtocol Languages = {
    .Get =
        [](u8* index) {
          *index = ChosenLanguage();
          return Status::Success;
        },
    .Set = Choose,
};

}  // namespace

void InstallLanguageService() {
  AddPackageList(FontListGuid, nullptr, {FontPackage});
  Announce(ChosenLanguage());
  InstallProtocol(Languages);
}

}  // namespace vey::platform
