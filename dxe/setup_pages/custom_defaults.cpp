#include "dxe/setup_pages/custom_defaults.h"

#include "dxe/setup_pages/handlers.h"

namespace vey {
namespace {

struct VarStoreEntry {
  Guid Vendor;
  PoolString Name;
  u16 Size;
};
using VarStoreList = PoolArray<VarStoreEntry>;

// Other failures only mean that there is nothing to copy.
bool RanOutOfMemory(const auto& result) { return StatusOf(result) == Status::OutOfResources; }

// The first declaration of a store gives its size.
Status AddVarStore(VarStoreList& stores, const ifr::VarStore& declared, ByteView opcode) {
  const ByteView nameBytes = opcode.subspan(sizeof(ifr::Encoded<ifr::VarStore>));
  const auto ascii = UpToTerminator(std::span(reinterpret_cast<const char*>(nameBytes.data()), nameBytes.size()));
  VarStoreEntry entry{declared.Vendor, Format(u"%s", ascii), declared.Size};
  if (!entry.Name) return Status::OutOfResources;
  const bool known = std::ranges::any_of(stores, [&](const VarStoreEntry& other) {
    return other.Vendor == entry.Vendor && other.Name.View() == entry.Name.View();
  });
  return known ? Status::Success : stores.Append(std::move(entry));
}

Result<VarStoreList> CollectFormSetVarStores() {
  VarStoreList stores;
  const auto lists = ListPackageLists(PackageType::All);
  if (RanOutOfMemory(lists)) return Failure(Status::OutOfResources);
  if (!lists) return stores;

  for (HiiHandle list : *lists) {
    const auto formSet = ExportFormSetIfr(list);
    if (RanOutOfMemory(formSet)) return Failure(Status::OutOfResources);
    if (!formSet) continue;
    for (ByteReader opcodes(*formSet); const auto opcode = ifr::NextOpcode(opcodes);) {
      if (const auto declared = opcode->As<ifr::VarStore>())
        RETURN_IF_ERROR(AddVarStore(stores, *declared, opcode->Bytes));
    }
  }
  return stores;
}

Status CopyEditBuffer(const VarStoreEntry& store) {
  const auto data = PoolBytes::Allocate(store.Size);
  RETURN_IF_ERROR(data);
  // The browser gives only the bytes that its open form set has questions for.
  const VariableId id{store.Name.Get(), store.Vendor};
  const auto saved = ReadVariable(id);
  if (RanOutOfMemory(saved)) return Status::OutOfResources;
  if (saved) ByteWriter(*data).Append(saved->Data);
  const Status held = GetBrowserData(id, *data);
  if (IsError(held)) return RanOutOfMemory(held) ? held : Status::Success;

  const PoolString name = BuildCustomDefaultName(store.Name.View());
  if (!name) return Status::OutOfResources;
  // The operating system can leave a copy that outlasts a reset, and that would refuse the write for good.
  const VariableId copy{name.Get(), store.Vendor};
  const auto old = ReadVariable(copy);
  if (RanOutOfMemory(old)) return Status::OutOfResources;
  if (old && old->Attributes != VariableAttribute::BootService) RETURN_IF_ERROR(DeleteVariable(copy));
  return WriteVariable(copy, VariableAttribute::BootService, *data);
}

}  // namespace

Status SaveCustomDefaultsHandler() {
  const auto stores = CollectFormSetVarStores();
  RETURN_IF_ERROR(stores);
  for (const VarStoreEntry& store : *stores) RETURN_IF_ERROR(CopyEditBuffer(store));
  CallDefaultsService(&SetupDefaultsProtocol::SaveCustomDefaults);
  return Status::Success;
}

}  // namespace vey
