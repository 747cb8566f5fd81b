#include "dxe/boot_flow/lib/user_interface.h"

#include "dxe/include/dialogs.h"
#include "dxe/include/guids.h"
#include "uefi/services.h"

namespace vey {

PoolString GetModuleString(const Guid& packageList, StringId id) {
  const HiiHandle list = FindPackageList(packageList);
  return list != nullptr ? GetStringWithFallback(list, id) : PoolString{};
}

void ClaimConsole() {
  const auto* console = FindProtocol<ConsoleClaimProtocol>();
  if (console != nullptr && console->Claim != nullptr) console->Claim(&BootFlowPackageListGuid);
}

void ReleaseConsole() {
  const auto* console = FindProtocol<ConsoleClaimProtocol>();
  if (console != nullptr && console->Release != nullptr) console->Release(&BootFlowPackageListGuid);
}

void ShowMessageBox(const char16_t* title, std::span<const char16_t* const> lines) {
  constexpr u32 Attributes = 0xD0000;
  usize choice = 0;
  if (const auto* box = FindProtocol<MessageBoxProtocol>(); box != nullptr && box->Show != nullptr) {
    box->Show(title, lines.data(), lines.size(), &Attributes, 1, false, 0, &choice, true);
  }
}

void ClearBootLogo() {
  if (auto* logo = FindProtocol<BootLogoProtocol>()) logo->SetBootLogo(logo, nullptr, 0, 0, 0, 0);
}

bool CheckBootAdmin() {
  const auto* prompt = FindProtocol<AdminPromptProtocol>();
  return prompt != nullptr && prompt->CheckBootAdmin != nullptr && prompt->CheckBootAdmin() == Status::Success;
}

// Options that were never set ask for nothing; options that cannot be read, or that the operating system could have
// written, must not open the way.
bool PassesBootPrompt(u8 SecurityOptions::* prompt) {
  const auto options = ReadOwnerVariableAs<SecurityOptions>();
  const bool asked = options ? (*options).*prompt != 0 : options.error() != Status::NotFound;
  return !asked || CheckBootAdmin();
}

}  // namespace vey
