#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/legacy_boot.h"
#include "dxe/boot_flow/lib/legacy_devices.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "uefi/pci_io.h"
#include "uefi/services.h"

namespace vey {
namespace {

// The table lists a card's devices only once the card has been started.
void ConnectLegacyDevices(LegacyBiosProtocol& bios) {
  for (Handle bridge : HandlesWith(PciRootBridgeIoProtocolGuid))
    Boot().ConnectController(bridge, nullptr, nullptr, /*recursive=*/false);
  for (Handle device : HandlesWith(PciIoProtocol::Id)) {
    usize flags = 0;
    if (!IsError(bios.CheckPciRom(&bios, device, nullptr, nullptr, &flags)))
      Boot().ConnectController(device, nullptr, nullptr, /*recursive=*/false);
  }
}

Result<BootOptionList> CollectLegacyOptions(std::span<const BbsEntry> table) {
  BootOptionList collected;
  for (u16 index = 0; index < table.size(); ++index) {
    if (!table[index].IsBootable()) continue;
    auto option = BuildLegacyOption(table[index], index);
    if (IsPassingError(StatusOf(option))) return Failure(option.error());
    if (option) RETURN_IF_ERROR(collected.Append(std::move(*option)));
  }
  return collected;
}

Result<BootOptionList> StoredLegacyOptions() {
  auto stored = GetAllBootOptions();
  RETURN_IF_ERROR(stored);
  stored->EraseIf([](const BootLoadOption& option) { return !option.BbsIndex(); });
  return stored;
}

Status DeleteLegacyOption(u16 number) {
  RETURN_IF_ERROR(DeleteVariable(OptionVariable(number)));
  DeleteFromVendorList(LegacyBootOrder::Variable, number);
  DeleteFromOrder(number);
  return Status::Success;
}

enum class AtIndex { Same, Another };

bool LegacyOptionMatches(const BootLoadOption& stored, const BootLoadOption& built, AtIndex where) {
  return NameSameDevice(stored, built) && (stored.BbsIndex() == built.BbsIndex()) == (where == AtIndex::Same);
}

const BootLoadOption* FindMatch(const BootLoadOption& stored, const BootOptionList& collected, AtIndex where) {
  const auto match =
      std::ranges::find_if(collected, [&](const auto& built) { return LegacyOptionMatches(stored, built, where); });
  return match != collected.end() ? match : nullptr;
}

bool IsCollected(const BootLoadOption& stored, const BootOptionList& collected) {
  return std::ranges::any_of(collected, [&](const auto& built) { return NameSameDevice(stored, built); });
}

// The legacy BIOS numbers its devices as it finds them, so one more or less shifts the others.
Status FollowToNewIndex(BootLoadOption& stored, const BootOptionList& collected) {
  const BootLoadOption* moved = FindMatch(stored, collected, AtIndex::Another);
  if (moved == nullptr || FindMatch(stored, collected, AtIndex::Same) != nullptr) return Status::Success;
  std::ranges::copy(moved->OptionalData, stored.OptionalData.begin());
  return LoadOptionToVariable(stored);
}

Status UpdateLegacyOptions(const BootOptionList& collected) {
  const auto stored = StoredLegacyOptions();
  RETURN_IF_ERROR(stored);
  for (BootLoadOption& option : *stored) {
    if (BbsOptionRoms.Holds(option.BbsIndex())) RETURN_IF_ERROR(FollowToNewIndex(option, collected));
    if (!option.IsMakerManaged() || IsCollected(option, collected)) continue;
    if (option.IsActive()) {
      RestoreBootOption(*option.OptionNumber);
    } else {
      DeleteLegacyOption(*option.OptionNumber);
    }
  }
  return Status::Success;
}

DevicePath DeviceOf(const BootLoadOption& option) { return DevicePath::After(option.Bbs()->Header); }

bool IsStale(const BootLoadOption& option, std::span<const BbsEntry> table) {
  const u16 index = *option.BbsIndex();
  if (index >= table.size()) return true;
  const BbsEntry& entry = table[index];
  if (entry.BootPriority == BbsPriority::Ignore || entry.BootPriority == BbsPriority::DoNotBoot ||
      !option.IsLegacy(entry.DeviceType))
    return true;

  const auto rebuilt = BuildLegacyOption(entry, index);
  if (!rebuilt) return !IsPassingError(rebuilt.error());
  // A network ROM's text changes with its version.
  return IsLegacyNetworkOption(option) ? !DevicePathEqual(DeviceOf(option), DeviceOf(*rebuilt))
                                       : !DevicePathEqual(option.Path(), rebuilt->Path());
}

Status RemoveStaleLegacyOptions(const BootOptionList& collected, std::span<const BbsEntry> table) {
  const auto stored = StoredLegacyOptions();
  RETURN_IF_ERROR(stored);
  for (BootLoadOption& option : *stored) {
    if (option.IsMakerCreated()) continue;
    const bool isDisk = BbsHardDisks.Holds(option.BbsIndex());
    if (isDisk) RETURN_IF_ERROR(FollowToNewIndex(option, collected));
    if ((isDisk && !IsCollected(option, collected)) || IsStale(option, table)) DeleteLegacyOption(*option.OptionNumber);
  }
  return Status::Success;
}

// The status flag of the BBS node may differ.
bool IsCounterpart(const BootLoadOption& stored, const BootLoadOption& built) {
  return stored.Description.View() == built.Description.View() &&
         CompareBuffer(stored.Bbs()->Rest(), built.Bbs()->Rest()) && DevicePathEqual(DeviceOf(stored), DeviceOf(built));
}

// The stored option keeps its number, its attributes and its tail.
Status UpdateLegacyOptionFrom(BootLoadOption& stored, BootLoadOption& built) {
  if (NameSameDevice(stored, built)) return Status::Success;
  std::swap(stored.Description, built.Description);
  std::swap(stored.FilePath, built.FilePath);
  return LoadOptionToVariable(stored);
}

Status StoreLegacyOption(BootLoadOption& built, const BootOptionList& stored) {
  BootLoadOption* sameEntry = nullptr;
  for (BootLoadOption& option : stored) {
    if (option.BbsIndex() != built.BbsIndex() || !option.IsLegacy(built.Bbs()->DeviceType)) continue;
    if (IsCounterpart(option, built)) return UpdateLegacyOptionFrom(option, built);
    if (sameEntry == nullptr && !option.IsFrozen()) sameEntry = &option;
  }
  return sameEntry != nullptr ? UpdateLegacyOptionFrom(*sameEntry, built) : AddLoadOptionVariable(built);
}

}  // namespace

Status RefreshLegacyBootOptions() {
  const auto bios = LocateProtocol<LegacyBiosProtocol>();
  RETURN_IF_ERROR(bios);
  ConnectLegacyDevices(**bios);
  const auto table = (*bios)->BbsTable();
  RETURN_IF_ERROR(table);
  const auto collected = CollectLegacyOptions(*table);
  RETURN_IF_ERROR(collected);

  RETURN_IF_ERROR(UpdateLegacyOptions(*collected));
  RETURN_IF_ERROR(RemoveStaleLegacyOptions(*collected, *table));
  const auto stored = StoredLegacyOptions();
  RETURN_IF_ERROR(stored);
  for (BootLoadOption& built : *collected) StoreLegacyOption(built, *stored);
  return Status::Success;
}

}  // namespace vey
