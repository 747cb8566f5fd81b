// The reference platform's setup application. It hands the setup pages to the stock form browser, whose own menu does
// not list them.
#include "dxe/include/dialogs.h"
#include "dxe/include/passwords.h"
#include "dxe/include/setup_forms.h"
#include "dxe/include/setup_strings.h"
#include "dxe/include/startup_menu.h"
#include "dxe/include/variables/advanced.h"
#include "dxe/include/variables/flags.h"
#include "strings/setup_app_strings.h"
#include "uefi/config_access.h"
#include "uefi/images.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

namespace Id = SetupAppStringsId;

struct [[gnu::packed]] FrontPage {
  static constexpr ifr::Encoded<ifr::RefToFormSet> Link(QuestionId question, StringId title, const Guid& formSet) {
    return {.Fields = {.Header = {title, Id::Empty, question}, .Target = RootForm, .TargetFormSet = formSet}};
  }

  PackageHeader Header = HeaderOfPackage(PackageType::Forms, sizeof(FrontPage) - sizeof(PackageHeader));
  ifr::Encoded<ifr::FormSet, ifr::Scope::Opens> FormSet{
      .Fields = {.Id = SetupAppFileGuid, .Title = Id::Title, .Help = Id::Empty, .Class = SetupAppFileGuid}};
  ifr::Encoded<ifr::Form, ifr::Scope::Opens> Form{.Fields = {RootForm, Id::Title}};
  std::array<ifr::Encoded<ifr::RefToFormSet>, 4> Links = {
      Link(1, Id::Main, MainFormSetGuid),
      Link(2, Id::Security, SecurityFormSetGuid),
      Link(3, Id::Advanced, AdvancedFormSetGuid),
      Link(4, Id::UefiDrivers, UefiDriversFormSetGuid),
  };
  ifr::OpHeader EndOfForm = ifr::EndOfScope, EndOfFormSet = ifr::EndOfScope;
};

Status ShowForm(HiiHandle list, const Guid& formSet, FormId form) {
  const auto browser = LocateProtocol<FormBrowserProtocol>();
  RETURN_IF_ERROR(browser);
  BrowserRequest request = BrowserRequest::None;
  RETURN_IF_ERROR((*browser)->SendForm(*browser, &list, 1, &formSet, form, nullptr, &request));
  if (request == BrowserRequest::Reset) ResetSystem(ResetType::Cold);
  return Status::Success;
}

Status ShowSystemInformation() {
  const auto formSets = LocateProtocol<FormSetHandleProtocol>();
  RETURN_IF_ERROR(formSets);
  return ShowForm((*formSets)->GetFormSetHiiHandle(&MainFormSetGuid), MainFormSetGuid, MainForm::BasicInformation);
}

bool HasPassword(const char16_t* name) {
  const auto* passwords = FindProtocol<BiosPasswordProtocol>();
  PasswordRecord record;
  usize size = sizeof(record), isSet = 0;
  return passwords != nullptr && !IsError(passwords->GetRecord(name, u"", &size, &record, &isSet)) && isSet == 1;
}

// The startup menu changes the language too.
void ShowCurrentLanguage() {
  const auto* languages = FindProtocol<LanguageSelectProtocol>();
  const auto stored = ReadVariable(SetupLanguage::Variable);
  auto setting = stored ? ReadAt<SetupLanguage>(stored->Data) : std::nullopt;
  if (languages == nullptr || !setting || IsError(languages->Get(&setting->Language))) return;
  WriteVariable(SetupLanguage::Variable, stored->Attributes, BytesOf(*setting));
}

bool UserKeepsPassword(HiiHandle strings) {
  const auto* popup = FindProtocol<PopupMenuProtocol>();
  const auto text = [&](StringId id) { return GetStringWithFallback(strings, id); };
  const PoolString title = text(Id::PasswordUnsaved), save = text(Id::Save), ignore = text(Id::Ignore);
  if (popup == nullptr || !title || !save || !ignore) return false;
  MenuItem keep{save.Get(), true}, drop{ignore.Get(), false};
  MenuItem* const items[] = {&keep, &drop, nullptr};
  u64 chosen = false;
  return !IsError(popup->ShowListDialog(title.Get(), 0, nullptr, items, true, true, 0, &chosen, false, false)) &&
         chosen;
}

// A password stays waiting when the user discarded the page's changes, and the browser lets the user leave without a
// word.
void SettlePendingPassword(HiiHandle strings) {
  const auto* passwords = FindProtocol<BiosPasswordProtocol>();
  if (passwords != nullptr && passwords->State() == Status::AlreadyStarted)
    passwords->Commit(UserKeepsPassword(strings));
}

// Whoever starts this has asked for the administrator password.
Status ShowSetup() {
  static constexpr FrontPage Page;
  const auto list = AddPackageList(SetupAppFileGuid, ThisImage.Image, {SetupAppStrings, BytesOf(Page)});
  RETURN_IF_ERROR(list);
  ShowCurrentLanguage();
  WriteFlags(SetupMiscMemFlags{.Unlocked = 1,
                               .AdminPasswordSet = HasPassword(AdminPasswordName),
                               .PowerOnPasswordSet = HasPassword(PowerOnPasswordName)});
  const Status status = ShowForm(*list, SetupAppFileGuid, RootForm);
  WriteFlags(SetupMiscMemFlags{});
  SettlePendingPassword(*list);
  RemovePackageList(*list);
  return status;
}

}  // namespace

extern "C" Status SetupAppEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  if (!IsProtocolInstalled(SystemInfoEventGuid)) InstallProtocol(SystemInfoEventGuid, nullptr);
  const auto* self = ProtocolOf<LoadedImageProtocol>(image);
  const auto option = ReadAt<SetupAppOption>({static_cast<const u8*>(self->LoadOptions), self->LoadOptionsSize});
  return option == SetupAppOption::Setup ? ShowSetup() : ShowSystemInformation();
}

}  // namespace vey::platform
