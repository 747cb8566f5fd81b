#include "dxe/setup_pages/password_questions.h"

#include "dxe/include/passwords.h"
#include "dxe/include/setup_services.h"
#include "dxe/include/variables/advanced.h"
#include "dxe/setup_pages/config_access.h"
#include "dxe/setup_pages/dialogs.h"
#include "dxe/setup_pages/form_sets.h"
#include "dxe/setup_pages/smm_requests.h"
#include "uefi/services.h"

namespace vey {
namespace {

constexpr u16 LongestPassword = 32;
constexpr VariableId SmcInProgressVariable{u"SmcInProgress", VeyVariableGuid};

struct PasswordKind {
  const char16_t* Name;
  SetupText Title, Prompt, ChangeTitle;
};
constexpr PasswordKind Admin{AdminPasswordName, SetupText::AdminPassword, SetupText::EnterAdminPassword,
                             SetupText::ChangeAdminPassword};
constexpr PasswordKind PowerOn{PowerOnPasswordName, SetupText::PowerOnPassword, SetupText::EnterPowerOnPassword,
                               SetupText::ChangePowerOnPassword};

// What the service knows of one password.
class StoredPassword {
 public:
  StoredPassword(const BiosPasswordProtocol& service, const char16_t* name) : service_(service) {
    usize size = sizeof(PasswordRecord);
    status_ = service.GetRecord(name, u"", &size, Record(), &isSet_);
  }

  // When the service fails, none of the three holds.
  bool IsSet() const { return !IsError(status_) && isSet_ == 1; }
  bool CanBeCreated() const { return status_ == Status::NotFound && isSet_ == 0; }
  bool IsAbsent() const { return status_ == Status::NotFound || (!IsError(status_) && isSet_ == 0); }

  bool Matches(const SecretString& entry) {
    return IsSet() && service_.Verify(Record(), true, 0, entry ? entry.Get() : u"", ElementBytes(entry.View()).size());
  }

  PasswordRecord* Record() { return &*record_; }

 private:
  const BiosPasswordProtocol& service_;
  Secret<PasswordRecord> record_;
  usize isSet_ = 0;
  Status status_;
};

struct PasswordServices {
  const BiosPasswordProtocol& Store;
  const PasswordInputProtocol& Dialog;
};

Result<PasswordServices> ServicesForChange() {
  const auto store = LocateProtocol<BiosPasswordProtocol>();
  RETURN_IF_ERROR(store);
  const auto dialog = LocateProtocol<PasswordInputProtocol>();
  RETURN_IF_ERROR(dialog);
  const Status state = (*store)->State();
  if (state != Status::Success && state != Status::AlreadyStarted) return Failure(Status::WriteProtected);
  return PasswordServices{**store, **dialog};
}

Result<SecretString> AskPassword(const PasswordInputProtocol& dialog, SetupText titleId, SetupText promptId) {
  const PoolString title = GetSetupText(titleId), prompt = GetSetupText(promptId);
  if (!title || !prompt) return Failure(Status::OutOfResources);
  const char16_t* const lines[] = {prompt.Get()};
  u16 length = 0;
  char16_t* typed = nullptr;
  const Status status = dialog.Input(title.Get(), true, lines, 1, LongestPassword, &length, &typed);
  SecretString entry = SecretString::Adopt(typed);
  RETURN_IF_ERROR(status);
  return entry;
}

struct NewPassword {
  SecretString Entry, Confirmation;

  bool IsConfirmed() const { return Entry.View() == Confirmation.View(); }
};

Result<NewPassword> AskNewPassword(const PasswordInputProtocol& dialog, SetupText title, SetupText prompt) {
  auto entry = AskPassword(dialog, title, prompt);
  RETURN_IF_ERROR(entry);
  auto confirmation = AskPassword(dialog, title, SetupText::ReenterPassword);
  RETURN_IF_ERROR(confirmation);
  return NewPassword{std::move(*entry), std::move(*confirmation)};
}

void ShowPasswordPolicy(const PasswordInputProtocol& dialog) {
  const auto policy = ReadVariableAs<SecurityOptions>();
  if (!policy) return;
  DialogLines lines;
  lines.AddDialogLine(SetupText::PolicyError);
  lines.AddDialogLine(SetupText::PolicyIntroduction);
  lines.AddDialogLine(
      Format(u"%s : %d characters", GetSetupText(SetupText::MinimumLength), policy->PasswordMinimumLength));
  if (policy->SymbolRequired) lines.AddDialogLine(SetupText::SymbolRequired);
  if (policy->NumberRequired) lines.AddDialogLine(SetupText::NumberRequired);
  if (policy->UpperCaseRequired) lines.AddDialogLine(SetupText::UpperCaseRequired);
  if (policy->LowerCaseRequired) lines.AddDialogLine(SetupText::LowerCaseRequired);
  if (!policy->SpacesAllowed) lines.AddDialogLine(SetupText::NoSpaces);

  const PoolString title = GetSetupText(SetupText::PasswordPolicies), button = GetSetupText(SetupText::Ok);
  if (IsError(lines.Check()) || !title || !button) return;
  const char16_t* const buttons[] = {button.Get()};
  dialog.Message(title.Get(), lines.Count(), lines.Texts(), 1, buttons, 0, 0);
}

void NotifyPasswordChange(const char16_t* name, bool isSet) {
  if (const auto* listener = FindProtocol<PasswordChangeNotifyProtocol>()) listener->Notify(name, isSet);
}

void PlayAudioAlert(AudioAlertProtocol::Sound AudioAlertProtocol::* sound) {
  struct AlertState {
    std::optional<AudioAlert> Options;
  };
  const auto* speaker = FindProtocol<AudioAlertProtocol>();
  if (speaker == nullptr) return;
  auto& options = BootState<AlertState>().Options;
  if (!options) options = ReadVariableAs<AudioAlert>().value_or(AudioAlert{});
  if (options->Enabled && options->Supported) (speaker->*sound)();
}

// With the jumper out, the next boot would clear the new password.
Status ClearPasswordJumperCheck() {
  const auto options = GetBrowserData<SecurityOptions>();
  const bool jumperRemoved = SmmPlatformQuery(PlatformQuery::IsJumperRemoved) != 0;
  if (!options) return Status::InvalidParameter;
  if (!jumperRemoved || options->HonorClearPasswordJumper != 1) return Status::Success;
  ShowMessageBox(SetupText::JumperError, {SetupText::JumperRemoved, SetupText::ReplaceJumper, SetupText::JumperSpacer},
                 SetupText::Confirm);
  return Status::InvalidParameter;
}

Status CreatePassword(const PasswordKind& kind) {
  RETURN_IF_ERROR(ClearPasswordJumperCheck());
  const auto services = ServicesForChange();
  RETURN_IF_ERROR(services);
  if (!StoredPassword(services->Store, kind.Name).CanBeCreated()) return Status::AlreadyStarted;

  const auto password = AskNewPassword(services->Dialog, kind.Title, kind.Prompt);
  RETURN_IF_ERROR(password);
  if (password->Entry.View().empty() || password->Confirmation.View().empty()) {
    return ShowMessageBox(kind.Title, {SetupText::PasswordEmpty});
  }
  if (!password->IsConfirmed()) return ShowMessageBox(kind.Title, {SetupText::PasswordsDiffer});

  usize unread = 0;
  const Status status = services->Store.Set(kind.Name, password->Entry.Get(), &unread);
  if (status == Status::SecurityViolation) ShowPasswordPolicy(services->Dialog);
  if (status == Status::Success) {
    MarkPasswordPending();
    NotifyPasswordChange(kind.Name, /*isSet=*/true);
  }
  return status;
}

Status ReplacePassword(const PasswordServices& services, const PasswordKind& kind, StoredPassword& stored) {
  const auto password = AskNewPassword(services.Dialog, kind.ChangeTitle, SetupText::EnterNewPassword);
  RETURN_IF_ERROR(password);
  if (!password->IsConfirmed()) return ShowMessageBox(kind.ChangeTitle, {SetupText::PasswordsDiffer});

  if (password->Entry.View().empty()) {
    if (!services.Store.Clear(stored.Record())) return Status::AccessDenied;
    MarkPasswordPending();
    NotifyPasswordChange(kind.Name, /*isSet=*/false);
    return Status::Success;
  }
  const Status status = services.Store.Change(stored.Record(), true, password->Entry.Get());
  if (status == Status::SecurityViolation) ShowPasswordPolicy(services.Dialog);
  if (status == Status::AccessDenied) ShowMessageBox(kind.ChangeTitle, {SetupText::InvalidPassword});
  if (status == Status::Success) MarkPasswordPending();
  return status;
}

Status ChangePassword(const PasswordKind& kind) {
  const auto services = ServicesForChange();
  RETURN_IF_ERROR(services);
  const auto old = AskPassword(services->Dialog, kind.ChangeTitle, SetupText::EnterOldPassword);
  if (StatusOf(old) == Status::Aborted) return Status::Aborted;

  StoredPassword stored(services->Store, kind.Name);
  if (old && stored.Matches(*old)) return ReplacePassword(*services, kind, stored);
  ShowMessageBox(kind.ChangeTitle, {SetupText::InvalidPassword});
  return old ? Status::AccessDenied : old.error();
}

// A variable that the operating system could have left behind for this boot does not count.
bool IsManagementCommandInProgress() {
  const auto flag = ReadVariable(SmcInProgressVariable);
  return flag && flag->Data.size() == 1 && flag->Data[0] != 0 && !CouldBeFromOperatingSystem(flag->Attributes);
}

}  // namespace

Status CreateAdminPasswordHandler() { return CreatePassword(Admin); }
Status CreatePowerOnPasswordHandler() { return CreatePassword(PowerOn); }
Status ChangeAdminPasswordHandler() { return ChangePassword(Admin); }
Status ChangePowerOnPasswordHandler() { return ChangePassword(PowerOn); }

AdminCheck CheckAdminPassword() {
  if (IsManagementCommandInProgress()) return AdminCheck::NotAsked;
  const auto* service = FindProtocol<BiosPasswordProtocol>();
  if (service == nullptr) return AdminCheck::NotAsked;
  StoredPassword stored(*service, Admin.Name);
  if (stored.IsAbsent()) return AdminCheck::NotAsked;

  const auto* dialog = FindProtocol<PasswordInputProtocol>();
  if (dialog == nullptr || !stored.IsSet()) return AdminCheck::Refused;
  const auto entry = AskPassword(*dialog, Admin.Title, Admin.Prompt);
  if (!entry) return AdminCheck::Refused;

  const bool correct = stored.Matches(*entry);
  PlayAudioAlert(correct ? &AudioAlertProtocol::Accepted : &AudioAlertProtocol::Refused);
  if (!correct) ShowMessageBox(Admin.Title, {SetupText::InvalidPassword});
  return correct ? AdminCheck::Passed : AdminCheck::Refused;
}

}  // namespace vey
