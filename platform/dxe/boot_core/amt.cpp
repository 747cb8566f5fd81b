// Stands in for the drivers of the Management Engine. The remote console is the file amt.txt on the platform's disk,
// which may hold the words "pause" and "enter-setup", and one of "boot-network", "boot-hard-drive" and "boot-cd".
#include "dxe/include/amt.h"

#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/include/management_engine.h"
#include "platform/dxe/boot_core/services.h"
#include "platform/dxe/platform_text.h"
#include "uefi/file_system.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

constexpr struct {
  std::string_view Word;
  AsfCommand Command;
} BootWords[] = {
    {"boot-network", AsfCommand::Network}, {"boot-hard-drive", AsfCommand::HardDrive}, {"boot-cd", AsfCommand::CdDvd}};

struct [[gnu::packed]] MePolicy {
  ConfigBlockTable Table{.Header = {.Size = sizeof(MePolicy)}, .BlockCount = 1};
  MePolicyBlock Block{.Header = {.Size = sizeof(MePolicyBlock), .Id = MePolicyBlock::Id}};
};

struct ManagementEngine {
  PoolBytes Request;
  AsfBootOptions BootOptions;
  MePolicy Policy;
};

bool IsRequested(std::string_view word) {
  return !std::ranges::search(BootState<ManagementEngine>().Request, word).empty();
}

Status Answer(bool* answer, bool value) {
  *answer = value;
  return Status::Success;
}

Status No(AmtStateProtocol*, bool* answer) { return Answer(answer, false); }

constexpr AmtStateProtocol State = {
    .StorageRedirection = No,
    .KeepSecureBoot = No,
    .EnterSetup = [](AmtStateProtocol*, bool* answer) { return Answer(answer, IsRequested("enter-setup")); },
    .PauseBoot = [](AmtStateProtocol*, bool* answer) { return Answer(answer, IsRequested("pause")); },
    .InhibitPrompt = No,
    .Spare = No,
    .LockKeyboard = No,
    .SerialOverLan = No,
};

constexpr AsfBootOptionsProtocol Asf = {.GetBootOptions = [](AsfBootOptionsProtocol*, const AsfBootOptions** options) {
  *options = &BootState<ManagementEngine>().BootOptions;
  return Status::Success;
}};

}  // namespace

void InstallAmtStandIn(Handle platformDisk) {
  auto& me = BootState<ManagementEngine>();
  me.Request = ReadFile(platformDisk, u"amt.txt").value_or(PoolBytes{});
  for (const auto& [word, command] : BootWords) {
    if (IsRequested(word)) me.BootOptions = {.SubCommand = AsfBootOptions::OptionsPresent, .SpecialCommand = command};
  }
  InstallProtocol(State);
  InstallProtocol(Asf);
  InstallProtocol(MePolicyProtocol::Id, &me.Policy);
  InstallProtocol(MebxLaunchProtocolGuid, nullptr);
}

void ServeMeRequests() {
  MePolicyBlock& policy = BootState<ManagementEngine>().Policy.Block;
  if (MePolicyBlock::CiraRequest.IsSet(policy.Flags)) {
    ShowMessageBox(Say(Says::RemoteAssistance).Get(), std::array{Say(Says::MeCallsAdministrator).Get()});
  }
  if (MePolicyBlock::MebxRequest.IsSet(policy.Flags)) {
    ShowMessageBox(Say(Says::MeSetup).Get(), std::array{Say(Says::MeShowsSetup).Get()});
  }
  policy.Flags = 0;
}

}  // namespace vey::platform
