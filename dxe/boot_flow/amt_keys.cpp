#include "dxe/boot_flow/amt_keys.h"

#include "dxe/boot_flow/amt_state.h"
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/boot_flow/management_engine.h"
#include "dxe/include/startup_menu.h"
#include "strings/amt_menu_strings.h"
#include "uefi/services.h"

namespace vey {
namespace {

constexpr char16_t AmtPromptF4F6[] = u"\n\nPress [F4] to initiate CIRA.\n\rPress [F6] to enter the MEBx Setup Menu.";
constexpr char16_t AmtPromptF6[] = u"\n\nPress [F6] to enter the MEBx Setup Menu.";

// The first key that is accepted decides.
struct AmtKeyState {
  bool MebxRequested, CiraRequested;
};

void SetPolicyFlags(FieldValues<u32> flags) {
  if (const auto policy = FindMePolicyBlock()) (*policy)->Flags = With((*policy)->Flags, flags);
}

void MebxAdminCheck(Event, void*) {
  // Whatever else waits for the same protocol runs first, before the prompt holds everything up.
  const Tpl level = CurrentTpl();
  Boot().RestoreTpl(Tpl::Application);
  Boot().RaiseTpl(level);
  if (CheckBootAdmin()) SetPolicyFlags(MePolicyBlock::MebxRequest(true));
}

Status RequestMebxOnProtocol() {
  if (!IsProtocolInstalled(MebxLaunchProtocolGuid))
    return StatusOf(OnProtocolInstalled(MebxLaunchProtocolGuid, MebxAdminCheck));
  MebxAdminCheck(nullptr, nullptr);
  return Status::Success;
}

void CiraMenuEntryInvoke() { SetPolicyFlags(MePolicyBlock::MebxRequest(false) | MePolicyBlock::CiraRequest(true)); }

void MebxMenuEntryInvoke() {
  SetPolicyFlags(MePolicyBlock::MebxRequest(false) | MePolicyBlock::CiraRequest(false));
  RequestMebxOnProtocol();
}

void InstallMenuEntry(const Guid& key, StringId line, void (*invoke)()) {
  auto* record = AllocateRecord<MenuEntryRecord>();
  if (record == nullptr) return;
  record->StringId = line;
  record->PackageListGuid = &BootFlowPackageListGuid;
  record->Invoke = invoke;
  record->ExitAfter = true;
  InstallProtocol(key, record);
}

// Not while a remote console watches, nor when the ME could not act on them.
bool AreKeysOffered() {
  AmtRefreshState();
  if (IsSolEnabledRaw() || IsPromptInhibitedRaw()) return false;
  const auto data = FindMeDataHob();
  return data && MeDataHob::PromptEnabled.IsSet((*data)->Flags) && IsMeInNormalMode();
}

bool IsCiraPrompted() {
  const auto policy = FindMePolicyBlock();
  const MeBiosExtensionSetup* setup = ReadMeBiosExtensionSetup();
  return policy && setup != nullptr && !MePolicyBlock::MebxPromptOnly.IsSet((*policy)->Flags) && setup->CiraPrompt == 1;
}

}  // namespace

void InstallAmtMenuEntries() {
  AddPackageList(BootFlowPackageListGuid, nullptr, {AmtMenuStrings});
  InstallMenuEntry(MenuEntryF4Guid, AmtMenuStringsId::StartCira, CiraMenuEntryInvoke);
  InstallMenuEntry(MenuEntryF6Guid, AmtMenuStringsId::MeSetup, MebxMenuEntryInvoke);
}

Status AmtGetPromptString(usize* index, const char16_t** text) {
  if (index == nullptr || text == nullptr) return Status::InvalidParameter;
  *text = nullptr;
  if (!AreKeysOffered() || *index != 0) return Status::NotFound;
  *text = IsCiraPrompted() ? AmtPromptF4F6 : AmtPromptF6;
  *index = 1;
  return Status::Success;
}

Status AmtKeyPressed(KeyData* key) {
  auto& state = BootState<AmtKeyState>();
  if (state.MebxRequested || state.CiraRequested || !AreKeysOffered()) return Status::NotFound;
  if (key->Key.Scan == ScanCode::F6) {
    MebxMenuEntryInvoke();
    state.MebxRequested = true;
  } else if (key->Key.Scan == ScanCode::F4) {
    state.CiraRequested = true;
    CiraMenuEntryInvoke();
  } else {
    return Status::NotFound;
  }
  return Status::Success;
}

Status AmtGetHotKeys(usize* count, KeyData** keys) {
  static constexpr KeyData HotKeys[] = {{{ScanCode::F4}, KeyData::NoShiftKey}, {{ScanCode::F6}, KeyData::NoShiftKey}};
  ReadMeBiosExtensionSetup();
  *count = 0;
  *keys = nullptr;
  if (!IsMeInNormalMode()) return Status::NotFound;
  auto copy = PoolArray<KeyData>::CopyOf(HotKeys);
  RETURN_IF_ERROR(copy);
  *count = copy->size();
  *keys = copy->Release();
  return Status::Success;
}

}  // namespace vey
