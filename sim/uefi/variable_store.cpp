#include "sim/uefi/firmware.h"

namespace sim {

using namespace vey;

VariableStore::Entry* VariableStore::Find(const VariableId& id) {
  const auto found =
      std::ranges::find_if(Entries, [&](auto& entry) { return entry.Name == id.Name && entry.Vendor == id.Vendor; });
  return found != Entries.end() ? &*found : nullptr;
}

void VariableStore::Put(const VariableId& id, ByteView data, u32 attributes) {
  Entry* entry = Find(id);
  if (entry == nullptr) entry = &Entries.emplace_back(id.Name, id.Vendor);
  entry->Attributes = attributes;
  entry->Data = ToBytes(data);
}

Status VariableStore::Get(const VariableId& id, u32* attributes, usize* size, void* data) {
  Read.emplace(id.Name, ToBytes(BytesOf(id.Vendor)));
  if (OnRead) RETURN_IF_ERROR(OnRead(id));
  const Entry* entry = Find(id);
  if (entry == nullptr) return Status::NotFound;
  if (std::exchange(*size, entry->Data.size()) < entry->Data.size()) return Status::BufferTooSmall;
  if (attributes != nullptr) *attributes = entry->Attributes;
  std::ranges::copy(entry->Data, static_cast<u8*>(data));
  return Status::Success;
}

Status VariableStore::Set(const VariableId& id, u32 attributes, ByteView data) {
  if (OnWrite) RETURN_IF_ERROR(OnWrite(id));
  if (WriteFailure.Strikes()) return Status::DeviceError;
  const Entry* entry = Find(id);
  if (id.Name[0] == 0 || (entry != nullptr && attributes != 0 && attributes != entry->Attributes)) {
    return Status::InvalidParameter;
  }
  if (attributes != 0 && !data.empty()) {
    Put(id, data, attributes);
    return Status::Success;
  }
  return Entries.remove_if([&](const Entry& other) { return &other == entry; }) != 0 ? Status::Success
                                                                                     : Status::NotFound;
}

Status VariableStore::Next(usize* nameSize, char16_t* name, Guid* vendor) {
  auto next = Entries.begin();
  if (name[0] != 0) {
    next = std::ranges::find(Entries, Find({name, *vendor}), [](Entry& entry) { return &entry; });
    if (next++ == Entries.end()) return Status::InvalidParameter;
  }
  if (next == Entries.end()) return Status::NotFound;
  const usize needed = (next->Name.size() + 1) * sizeof(char16_t);
  if (std::exchange(*nameSize, needed) < needed) return Status::BufferTooSmall;
  std::copy_n(next->Name.c_str(), next->Name.size() + 1, name);
  *vendor = next->Vendor;
  return Status::Success;
}

}  // namespace sim
