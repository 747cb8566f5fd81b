#include "dxe/boot_flow/lib/legacy_boot.h"

#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/legacy_devices.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "uefi/services.h"

namespace vey {
namespace {

struct LegacyListCache {
  std::optional<VendorBootList> List;
};

bool IsLegacyEntryEnabled(u16 bbsIndex) {
  auto& list = BootState<LegacyListCache>().List;
  if (!list) {
    const auto read = ReadVendorBootList(LegacyBootOrder::Variable);
    if (!read) return true;
    list = *read;
  }
  for (usize at = 0; at < list->Count; ++at) {
    const auto option = GetBootOptionByNumber(list->BootNumber[at]);
    if (option && option->BbsIndex() == bbsIndex) return list->EntryEnabled[at] != 0;
  }
  return true;
}

bool IsKindBootable(const BbsEntry& entry, u16 index) {
  const VendorBootLists* lists = LoadVendorBootLists();
  if (BbsUsbStorage.Holds(index)) {
    return lists != nullptr && lists->Switches.UsbStorageBoot != 0 &&
           (index != BbsUsbCdRom || IsBootableCdInDrive(entry, DriveBus::Usb));
  }
  if (entry.DeviceType != BbsDeviceType::CdRom) return true;
  return lists != nullptr && lists->Switches.CdRomBoot != 0 && IsBootableCdInDrive(entry, DriveBus::Internal);
}

// A drive that had no disc at the last attempt may have one now, so CD-ROM entries are always decided anew.
void ResetPriorities(std::span<BbsEntry> table) {
  for (u16 index = 0; index < table.size(); ++index) {
    BbsEntry& entry = table[index];
    if (!entry.IsBootable() && entry.DeviceType != BbsDeviceType::CdRom) continue;
    const bool enabled = IsKindBootable(entry, index) && IsLegacyEntryEnabled(index);
    entry.BootPriority = enabled ? BbsPriority::Unprioritized : BbsPriority::DoNotBoot;
  }
}

// Hands out the ranks in turn, one to each entry that may boot.
class Ranking {
 public:
  Ranking(std::span<BbsEntry> table, const BootOptionList& stored) : table_(table), stored_(stored) {}

  // Null unless the option names an entry that may boot and has no rank yet.
  BbsEntry* UnrankedEntry(const BootLoadOption& option) const {
    const auto index = option.BbsIndex();
    if (!index || *index >= table_.size()) return nullptr;
    return table_[*index].BootPriority == BbsPriority::Unprioritized ? &table_[*index] : nullptr;
  }

  void RankWithGroup(const BootLoadOption& option) {
    Rank(option);
    if (option.Bbs() == nullptr || !option.IsMakerManaged()) return;
    for (const BootLoadOption& other : stored_) {
      if (other.IsMakerManaged() && GroupOf(other) == GroupOf(option)) Rank(other);
    }
  }

 private:
  static u32 GroupOf(const BootLoadOption& option) { return LoadOptionTail::Group.Get(option.Tail.Flags); }

  void Rank(const BootLoadOption& option) {
    if (BbsEntry* entry = UnrankedEntry(option)) entry->BootPriority = BbsPriority{next_++};
  }

  std::span<BbsEntry> table_;
  const BootOptionList& stored_;
  u16 next_ = 0;
};

Status SetLegacyBootPriorities(LegacyBiosProtocol& bios, const BootLoadOption& option) {
  const auto table = bios.BbsTable();
  RETURN_IF_ERROR(table);
  ResetPriorities(*table);

  const BootOptionList stored = GetBootOptions();
  Ranking ranking(*table, stored);
  const BbsEntry* first = ranking.UnrankedEntry(option);
  if (stored.empty() || first == nullptr || !option.IsLegacy(first->DeviceType)) return Status::NotFound;
  ranking.RankWithGroup(option);
  for (const BootLoadOption& other : stored) ranking.RankWithGroup(other);
  return Status::Success;
}

Status BootThroughLegacyBios(const BootLoadOption& option) {
  auto* bios = FindProtocol<LegacyBiosProtocol>();
  if (bios == nullptr) return Status::Unsupported;
  RETURN_IF_ERROR(SetLegacyBootPriorities(*bios, option));
  return bios->LegacyBoot(bios, option.Path().Get(), option.OptionalData.size(), option.OptionalData.data());
}

}  // namespace

Status LegacyBootOption(BootLoadOption& option) { return option.Status = BootThroughLegacyBios(option); }

}  // namespace vey
