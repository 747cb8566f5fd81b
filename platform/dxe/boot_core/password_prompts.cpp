#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/include/dialogs.h"
#include "dxe/include/passwords.h"
#include "platform/dxe/boot_core/services.h"
#include "platform/dxe/platform_text.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr u16 LongestPassword = 32;
constexpr int Attempts = 3;

// Success also when no such password is set.
Status AskFor(const char16_t* name, StringId titleId) {
  const auto* passwords = FindProtocol<BiosPasswordProtocol>();
  if (passwords == nullptr) return Status::Success;
  PasswordRecord record{};
  usize size = sizeof(record);
  usize isSet = 0;
  const Status lookup = passwords->GetRecord(name, u"", &size, &record, &isSet);
  if (lookup != Status::NotFound) RETURN_IF_ERROR(lookup);
  if (isSet == 0) return Status::Success;

  const PoolString title = Say(titleId);
  PoolString said = Say(Says::EnterPassword);
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    const char16_t* prompt = said.Get();
    u16 length = 0;
    char16_t* typed = nullptr;
    RETURN_IF_ERROR(
        FindProtocol<PasswordInputProtocol>()->Input(title.Get(), true, &prompt, 1, LongestPassword, &length, &typed));
    const SecretString password = SecretString::Adopt(typed);
    if (passwords->Verify(&record, true, 0, password.Get(), length * sizeof(char16_t))) return Status::Success;
    said = Say(Says::WrongPassword);
  }
  ShowMessageBox(title.Get(), std::array{Say(Says::AccessDenied).Get()});
  return Status::AccessDenied;
}

Status CheckAdmin() { return AskFor(AdminPasswordName, Says::AdminPassword); }

constexpr AdminPromptProtocol Prompts = {.CheckAdmin = CheckAdmin, .CheckBootAdmin = CheckAdmin};

}  // namespace

void InstallAdminPrompt() { InstallProtocol(Prompts); }

void DemandPowerOnPassword() {
  Status status = Status::Aborted;
  while (status == Status::Aborted) status = AskFor(PowerOnPasswordName, Says::PowerOnPassword);
  if (IsError(status)) ResetSystem(ResetType::Shutdown);
}

}  // namespace vey::platform
