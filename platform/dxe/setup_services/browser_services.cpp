// The services that work on what the browser shows.
#include "dxe/include/dialogs.h"
#include "dxe/include/passwords.h"
#include "dxe/include/setup_forms.h"
#include "dxe/include/setup_strings.h"
#include "dxe/include/variables/flags.h"
#include "platform/dxe/setup_services/services.h"
#include "platform/dxe/setup_services/stores.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

// That of any form set will do: they share one.
const ConfigAccessProtocol* FindConfigAccess() {
  const auto* formSets = FindProtocol<FormSetHandleProtocol>();
  const auto* database = FindProtocol<HiiDatabaseProtocol>();
  Handle driver = nullptr;
  if (formSets == nullptr || database == nullptr) return nullptr;
  if (IsError(database->GetPackageListHandle(database, formSets->GetFormSetHiiHandle(&MainFormSetGuid), &driver)))
    return nullptr;
  return ProtocolOf<ConfigAccessProtocol>(driver);
}

// Unchanged stores are saved too, since a save is also what commits a new password.
bool SaveChanges() {
  const auto* access = FindConfigAccess();
  return access != nullptr && std::ranges::all_of(SetupStores, [&](const SetupStore& store) {
           const auto configuration = GetBrowserConfiguration(store.Variable);
           if (!configuration) return configuration.error() == Status::NotFound;
           const char16_t* progress = nullptr;
           return !IsError(access->RouteConfig(access, configuration->Get(), &progress));
         });
}

Status WriteSlotText(u32 slot, const char16_t* text) {
  const auto lookup = LocateProtocol<SetupStringProtocol>();
  RETURN_IF_ERROR(lookup);
  HiiHandle list = nullptr;
  StringId id = 0;
  RETURN_IF_ERROR((*lookup)->LookupSetupString(slot, &list, &id));
  return SetStringInAllLanguages(list, id, text);
}

// Turns "Create" into "Change" on the Security page, and back.
void ShowPasswordState(const char16_t* name, bool isSet) {
  auto flags = ReadVariableAs<SetupMiscMemFlags>();
  if (!flags) return;
  (Text(name) == AdminPasswordName ? flags->AdminPasswordSet : flags->PowerOnPasswordSet) = isSet;
  WriteFlags(*flags);
  SetBrowserData(SetupMiscMemFlags::Variable, BytesOf(*flags));
}

Status ChooseLanguage(SetupCallbackArgs* arguments) {
  const auto* languages = FindProtocol<LanguageSelectProtocol>();
  if (arguments->Action != BrowserAction::Changed || languages == nullptr) return Status::Unsupported;
  return languages->Set(*static_cast<const u8*>(arguments->Value), true);
}

constexpr SetupSaveProtocol Save = {.SaveChanges = SaveChanges, .PrepareOptionRomManagement = SaveChanges};
constexpr SetupStringWriterProtocol StringWriter = {WriteSlotText};
constexpr PasswordChangeNotifyProtocol PasswordListener = {.Notify = ShowPasswordState};

}  // namespace

Status InstallBrowserServices() {
  RETURN_IF_ERROR(InstallProtocol(Save));
  RETURN_IF_ERROR(InstallProtocol(StringWriter));
  RETURN_IF_ERROR(InstallProtocol(PasswordListener));
  const auto dispatcher = LocateProtocol<QuestionDispatchProtocol>();
  RETURN_IF_ERROR(dispatcher);
  return (*dispatcher)->Register(SetupQuestion::Language, ChooseLanguage);
}

}  // namespace vey::platform
