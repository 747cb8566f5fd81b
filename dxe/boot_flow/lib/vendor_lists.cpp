#include "dxe/boot_flow/lib/vendor_lists.h"

#include "dxe/boot_flow/lib/partition_paths.h"
#include "dxe/boot_flow/lib/path_queries.h"
#include "dxe/include/guids.h"
#include "uefi/block_io.h"
#include "uefi/services.h"

namespace vey {
namespace {

struct VendorListCache {
  std::optional<VendorBootLists> Lists;
};

std::optional<usize> IndexOf(const VendorBootList& list, std::optional<u16> number) {
  for (usize index = 0; index < list.Count; ++index) {
    if (list.BootNumber[index] == number) return index;
  }
  return std::nullopt;
}

void RemoveEntry(VendorBootList& list, usize index) {
  const usize last = list.Count - 1;
  for (usize at = index; at < last; ++at) {
    list.BootNumber[at] = list.BootNumber[at + 1];
    list.EntryEnabled[at] = list.EntryEnabled[at + 1];
  }

  const std::span shown = std::span(list.Position).first(list.Count);
  if (const auto gap = std::ranges::find(shown, index + 1); gap != shown.end()) std::copy(gap + 1, shown.end(), gap);
  shown.back() = 0;
  for (u8& position : shown) position -= position > index;
  list.Count = last;
}

const VendorBootList& ListFor(const VendorBootLists& lists, const BootLoadOption& option) {
  return option.Bbs() != nullptr ? lists.Legacy : lists.Uefi;
}

bool IsListSwitchedOn(const BootLoadOption& option) {
  if (LoadOptionAttribute::Application.IsSet(option.Attributes)) return true;
  const VendorBootLists* lists = LoadVendorBootLists();
  return lists != nullptr && ListFor(*lists, option).ListEnabled != 0;
}

// Other software writes options without the maker's tail, or with whatever tail it likes, so the switches also judge
// an option by the device that its path reaches: a short form is expanded as its boot would expand it.
struct ReachedDevice {
  bool Usb = false, RemovableMedia = false;
};

ReachedDevice WhatTheFullPathReaches(DevicePath path) {
  const auto disk = LocateDevicePath(BlockIoProtocol::Id, path);
  const auto* blocks = disk ? ProtocolOf<BlockIoProtocol>(disk->Device) : nullptr;
  return {.Usb = PathHasUsbNode(path),
          .RemovableMedia = blocks != nullptr && blocks->Media != nullptr && blocks->Media->Removable};
}

ReachedDevice WhatThePathReaches(const BootLoadOption& option) {
  if (const BbsNode* bbs = option.Bbs()) return {.RemovableMedia = bbs->DeviceType == BbsDeviceType::CdRom};
  const auto path = ExpandHddpShortForm(option.Path());
  return path ? WhatTheFullPathReaches(*path) : ReachedDevice{};
}

bool SwitchesAllow(const ReachedDevice& reached, bool removableClass) {
  const VendorBootLists* lists = LoadVendorBootLists();
  if (reached.Usb) return lists != nullptr && lists->Switches.UsbStorageBoot != 0;
  return !(removableClass || reached.RemovableMedia) || (lists != nullptr && lists->Switches.CdRomBoot != 0);
}

bool IsKindSwitchedOn(const BootLoadOption& option) {
  const VendorBootLists* lists = LoadVendorBootLists();
  if (IsUsbOption(option) || option.Path().Find(NodeKind::UsbWwid) != nullptr) {
    return (lists != nullptr && lists->Switches.UsbStorageBoot != 0) || IsNetworkOption(option);
  }
  if (IsNetworkOption(option)) return true;
  return SwitchesAllow(WhatThePathReaches(option), IsRemovableClassOption(option));
}

// The startup menu starts these only behind the administrator's check or the owner's boot prompts, and they take it
// that their caller asked. A load option, which the operating system can write, must not start one.
bool NamesGuardedApplication(const BootLoadOption& option) {
  constexpr Guid Guarded[] = {SetupAppFileGuid, OptionRomAppFileGuid, BootMenuAppFileGuid, BiosUpdateAppFileGuid};
  for (const DevicePathNode& node : option.Path()) {
    const auto* file = node.As<FirmwareFileNode>();
    if (file != nullptr && std::ranges::find(Guarded, file->File) != std::end(Guarded)) return true;
  }
  return false;
}

}  // namespace

Result<VendorBootList> ReadVendorBootList(const VariableId& id) {
  const auto list = ReadVariableAs<VendorBootList>(id);
  if (list && list->Count > VendorBootList::Capacity) return Failure(Status::BadBufferSize);
  return list;
}

void DeleteFromVendorList(const VariableId& id, std::span<const u16> numbers) {
  auto list = ReadVendorBootList(id);
  if (!list) return;
  bool changed = false;
  for (const u16 number : numbers) {
    if (const auto index = IndexOf(*list, number)) {
      RemoveEntry(*list, *index);
      changed = true;
    }
  }
  if (changed) WriteVariable(id, VariableAttribute::All, BytesOf(*list));
}

const VendorBootLists* LoadVendorBootLists(Reload reload) {
  auto& cached = BootState<VendorListCache>().Lists;
  if (reload == Reload::Yes) cached.reset();
  if (!cached) {
    const auto legacy = ReadVendorBootList(LegacyBootOrder::Variable);
    const auto uefi = ReadVendorBootList(UefiBootOrder::Variable);
    const auto switches = ReadVariableAs<BootOptions>();
    if (!legacy || !uefi || !switches) return nullptr;
    cached = {*legacy, *uefi, *switches};
  }
  return &*cached;
}

bool IsEntryDisabled(const BootLoadOption& option) {
  const VendorBootLists* lists = LoadVendorBootLists();
  if (lists == nullptr) return false;
  const VendorBootList& list = ListFor(*lists, option);
  const auto index = IndexOf(list, option.OptionNumber);
  return index && list.EntryEnabled[*index] == 0;
}

bool IsUsbOption(const BootLoadOption& option) {
  if (option.Bbs() != nullptr) return BbsUsbStorage.Holds(option.BbsIndex());
  return PathHasUsbNode(option.Path()) || option.Path().Find(NodeKind::UsbClass) != nullptr;
}

bool IsRemovableClassOption(const BootLoadOption& option) {
  return option.Class() == OptionClass::Removable && !IsUsbOption(option) && !IsNetworkOption(option);
}

bool IsReachedDeviceSwitchedOn(const BootLoadOption& option, DevicePath reached) {
  return option.Bbs() != nullptr || IsNetworkOption(option) || SwitchesAllow(WhatTheFullPathReaches(reached), false);
}

bool IsBootOptionAllowed(const BootLoadOption& option) {
  return IsListSwitchedOn(option) && !IsEntryDisabled(option) && IsKindSwitchedOn(option) &&
         !LoadOptionTail::Forbidden.IsSet(option.Tail.Flags) && !NamesGuardedApplication(option);
}

}  // namespace vey
