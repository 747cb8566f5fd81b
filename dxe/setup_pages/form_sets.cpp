#include "dxe/setup_pages/form_sets.h"

#include "dxe/include/guids.h"
#include "dxe/setup_pages/callback.h"
#include "dxe/setup_pages/config_access.h"
#include "dxe/setup_pages/string_slots.h"
#include "forms/form_packages.h"
#include "strings/setup_strings.h"
#include "uefi/device_path.h"
#include "uefi/services.h"

namespace vey {
namespace {

struct FormSetPackageEntry {
  Guid FormSetGuid;
  ByteView Package;
};

constexpr FormSetPackageEntry FormSetPackages[] = {
    {UefiDriversFormSetGuid, UefiDriversFormPackage},
    {AdvancedFormSetGuid, AdvancedFormPackage},
    {SecurityFormSetGuid, SecurityFormPackage},
    {MainFormSetGuid, MainFormPackage},
};

struct SetupFormSetPrivate {
  u64 Signature;
  Handle DriverHandle;
  vey::HiiHandle HiiHandle;
  ConfigAccessProtocol ConfigAccess;
  Guid FormSetGuid;
  PoolPath Path;
};

struct Published {
  PoolArray<SetupFormSetPrivate> FormSets;
  HiiHandle Strings;
  Handle Lookups;
};

constexpr FormSetHandleProtocol FormSetLookup{GetFormSetHiiHandle};
constexpr SetupStringProtocol StringLookup{LookupSetupString};

// Callers may ask for a few slots that have no string yet.
constexpr u32 LastValidSlot = 115;

Status Publish(const FormSetPackageEntry& entry, SetupFormSetPrivate& record) {
  auto path = PoolPath::Join({BytesOf(HardwareVendorNode{.Vendor = entry.FormSetGuid})});
  RETURN_IF_ERROR(path);
  record = {
      .Signature = Signature32("SMSI"),
      .ConfigAccess = {SetupExtractConfig, SetupRouteConfig, SetupCallback},
      .FormSetGuid = entry.FormSetGuid,
      .Path = std::move(*path),
  };

  const auto driver = InstallProtocol(*record.Path.View().Get());
  RETURN_IF_ERROR(driver);
  record.DriverHandle = *driver;
  RETURN_IF_ERROR(InstallProtocol(record.ConfigAccess, *driver));

  record.HiiHandle = AddPackageList(entry.FormSetGuid, *driver, {SetupStrings, entry.Package}).value_or(nullptr);
  return record.HiiHandle != nullptr ? Status::Success : Status::OutOfResources;
}

template <typename Protocol>
void Uninstall(Handle handle, const Protocol& interface) {
  if (handle != nullptr) Boot().UninstallProtocolInterface(handle, &Protocol::Id, &interface);
}

}  // namespace

Status PublishFormSets() {
  auto records = PoolArray<SetupFormSetPrivate>::Allocate(std::size(FormSetPackages));
  RETURN_IF_ERROR(records);
  auto& formSets = BootState<Published>().FormSets = std::move(*records);
  for (usize row = 0; row < formSets.size(); ++row) RETURN_IF_ERROR(Publish(FormSetPackages[row], formSets[row]));
  return Status::Success;
}

void PublishSetupStrings() {
  auto& published = BootState<Published>();
  published.Strings = AddPackageList(SetupStringPackageListGuid, nullptr, {SetupStrings}).value_or(nullptr);
  published.Lookups = InstallProtocol(FormSetLookup).value_or(nullptr);
  if (published.Lookups != nullptr) InstallProtocol(StringLookup, published.Lookups);
}

void WithdrawSetupPages() {
  auto& published = BootState<Published>();
  Uninstall(published.Lookups, StringLookup);
  Uninstall(published.Lookups, FormSetLookup);
  if (published.Strings != nullptr) RemovePackageList(published.Strings);
  for (const SetupFormSetPrivate& record : published.FormSets) {
    if (record.HiiHandle != nullptr) RemovePackageList(record.HiiHandle);
    Uninstall(record.DriverHandle, record.ConfigAccess);
    Uninstall(record.DriverHandle, *record.Path.View().Get());
  }
  published = {};
}

HiiHandle GetFormSetHiiHandle(const Guid* formSet) {
  if (formSet == nullptr) return nullptr;
  const auto& formSets = BootState<Published>().FormSets;
  const auto* record = std::ranges::find(formSets, *formSet, &SetupFormSetPrivate::FormSetGuid);
  return record != formSets.end() ? record->HiiHandle : nullptr;
}

// Searching the database by GUID would export every list whole, so the known handle is only checked to be there still.
Status LookupSetupString(u32 slot, HiiHandle* list, StringId* id) {
  if (list == nullptr || id == nullptr || slot > LastValidSlot) return Status::InvalidParameter;
  if (slot >= SetupStringSlots.size()) return Status::NotFound;
  const SetupStringSlot& row = SetupStringSlots[slot];
  *id = row.Id;
  const HiiHandle known = row.FormSet != nullptr ? GetFormSetHiiHandle(row.FormSet) : BootState<Published>().Strings;
  *list = std::ranges::count(PackageLists(), known) != 0 ? known : nullptr;
  return *list != nullptr ? Status::Success : Status::NotFound;
}

PoolString GetSetupText(SetupText text) {
  const HiiHandle strings = BootState<Published>().Strings;
  return strings != nullptr ? GetStringWithFallback(strings, std::to_underlying(text)) : PoolString{};
}

}  // namespace vey
