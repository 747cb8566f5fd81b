#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/include/dialogs.h"
#include "dxe/include/passwords.h"
#include "platform/dxe/boot_core/services.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr u16 LongestPassword = 32;
constexpr int Attempts = 3;

// Success also when no such password is set.
Status AskFor(const char16_t* name, const char16_t* title) {
  const auto* passwords = FindProtocol<BiosPasswordProtocol>();
  if (passwords == nullptr) return Status::Success;
  PasswordRecord record{};
  usize size = sizeof(record);
  usize isSet = 0;
  const Status lookup = passwords->GetRecord(name, u"", &size, &record, &isSet);
  if (lookup != Status::NotFound) RETURN_IF_ERROR(lookup);
  if (isSet == 0) return Status::Success;

  const char16_t* prompt = u"Enter the password.";
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    u16 length = 0;
    char16_t* typed = nullptr;
    RETURN_IF_ERROR(
        FindProtocol<PasswordInputProtocol>()->Input(title, true, &prompt, 1, LongestPassword, &length, &typed));
    const SecretString password = SecretString::Adopt(typed);
    if (passwords->Verify(&record, true, 0, password.Get(), length * sizeof(char16_t))) return Status::Success;
    prompt = u"That was not it. Try again.";
  }
  ShowMessageBox(title, std::array{u"Access is denied."});
  return Status::AccessDenied;
}

Status CheckAdmin() { return AskFor(AdminPasswordName, u"BIOS Administrator Password"); }

constexpr AdminPromptProtocol Prompts = {.CheckAdmin = CheckAdmin, .CheckBootAdmin = CheckAdmin};

}  // namespace

void InstallAdminPrompt() { InstallProtocol(Prompts); }

void DemandPowerOnPassword() {
  Status status = Status::Aborted;
  while (status == Status::Aborted) status = AskFor(PowerOnPasswordName, u"POST Power-On Password");
  if (IsError(status)) ResetSystem(ResetType::Shutdown);
}

}  // namespace vey::platform
