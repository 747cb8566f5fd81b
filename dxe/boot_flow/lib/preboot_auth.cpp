#include "dxe/boot_flow/lib/preboot_auth.h"

#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/os_recovery.h"
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/passwords.h"
#include "dxe/include/startup_menu.h"
#include "strings/preboot_auth_strings.h"
#include "uefi/file_system.h"

namespace vey {
namespace {

using Answer = PrebootLaunchProtocol::Answer;

constexpr Guid ProductVariableGuid = "AD3DD830-54C9-4335-BE28-CDCA33618713"_guid;
constexpr VariableId FilterSupportVariable{u"FilterBootOrderSupport", ProductVariableGuid};
constexpr VariableId FilterVariable{u"FilterBootOrder", ProductVariableGuid};
constexpr char16_t ApplicationPath[] = u"EFI\\Winmagic\\wmsinit64.efi";

bool FindPrebootAuthApp() {
  return std::ranges::any_of(HandlesWith(SimpleFileSystemProtocol::Id),
                             [](Handle volume) { return OpenFile(volume, ApplicationPath).has_value(); });
}

SecretArray<u8> GetCredentials() {
  const auto* passwords = FindProtocol<BiosPasswordProtocol>();
  void* buffer = nullptr;
  usize size = 0;
  if (passwords == nullptr || IsError(passwords->GetCredentials(&buffer, &size))) return {};
  return SecretArray<u8>::Adopt(static_cast<u8*>(buffer), size);
}

// The credentials are wiped on return: some answers start an operating system.
Answer RunApplication(const PrebootLaunchProtocol& launcher) {
  const SecretArray<u8> credentials = GetCredentials();
  const bool wasActive = PcdPrebootAuthActive.Get();
  PcdPrebootAuthActive.Set(true);
  ClaimConsole();
  const Tpl level = CurrentTpl();
  Boot().RestoreTpl(Tpl::Application);

  const Answer answer = launcher.Launch(ApplicationPath, credentials.data(), credentials.size());

  Boot().RaiseTpl(level);
  ReleaseConsole();
  PcdPrebootAuthActive.Set(wasActive);
  return answer;
}

// Each program that boots carries these strings; the first to need them registers them for all.
HiiHandle MessageStrings() {
  if (const HiiHandle list = FindPackageList(PrebootAuthStringsGuid)) return list;
  return AddPackageList(PrebootAuthStringsGuid, nullptr, {PrebootAuthStrings}).value_or(nullptr);
}

class PrebootMessage {
 public:
  // A line whose string is missing is left out.
  void AddPrebootMessageLine(StringId id) {
    if (count_ == MaxLines || strings_ == nullptr) return;
    texts_[count_] = GetStringWithFallback(strings_, id);
    lines_[count_] = texts_[count_].Get();
    count_ += lines_[count_] != nullptr;
  }

  void Show() const { ShowMessageBox(u"", std::span(lines_).first(count_)); }

 private:
  static constexpr usize MaxLines = 4;
  HiiHandle strings_ = MessageStrings();
  std::array<PoolString, MaxLines> texts_;
  std::array<const char16_t*, MaxLines + 1> lines_{};
  usize count_ = 0;
};

void ShowPrebootAuthError(Answer error) {
  using namespace PrebootAuthStringsId;
  PrebootMessage message;
  if (error == Answer::Error) {
    message.AddPrebootMessageLine(ErrorReported);
    message.AddPrebootMessageLine(ContactSupport);
  } else {
    message.AddPrebootMessageLine(ApplicationMissing);
  }
  message.AddPrebootMessageLine(EmptyLine);
  message.AddPrebootMessageLine(PressEnter);
  message.Show();
}

// Booting the recovery target runs the application again, and that may well give the same answer.
void RecoverOnRequest() {
  if (!IsRecoveryRunning() && RecordRecoveryTarget() && PassesBootPrompt(&SecurityOptions::PromptOnRecovery))
    BootOsRecovery();
}

Status StartPreBootLauncher() { return StartFvApplication(MenuAppFileGuid, BytesOf(StartupMenuKey::BootMenu)); }

}  // namespace

void LaunchPrebootAuth() {
  WriteVariable(FilterSupportVariable, VariableAttribute::UntilReset, BytesOf(u8{1}));
  if (!VariableExists(FilterVariable) || !FindPrebootAuthApp()) return;
  const auto* launcher = FindProtocol<PrebootLaunchProtocol>();
  if (launcher == nullptr) return;

  switch (const Answer answer = RunApplication(*launcher)) {
    case Answer::BootRecovery: RecoverOnRequest(); break;
    case Answer::ShowBootMenu: StartPreBootLauncher(); break;
    case Answer::Error: ShowPrebootAuthError(answer); break;
    case Answer::NotFound:
      if (PcdPrebootAuthManagesDrives.Get()) ShowPrebootAuthError(answer);
      break;
  }
}

}  // namespace vey
