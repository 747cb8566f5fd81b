#include "dxe/setup_pages/smm_requests.h"

#include "uefi/services.h"

namespace vey {
namespace {

// The first entry of the region is left to others.
constexpr usize FirstEntry = 1;
constexpr MemoryType Free = MemoryType::Conventional;
constexpr MemoryType Taken = MemoryType::Reserved;

// Zeroed, and taken until the region is released.
Result<void*> GetSmmCommBuffer(usize size) {
  if (size == 0) return Failure(Status::InvalidParameter);
  auto* region = FindConfigurationTable<SmmRegionTable>();
  for (usize index = FirstEntry; region != nullptr && index < region->NumberOfEntries; ++index) {
    MemoryDescriptor& entry = region->Entry(index);
    if (entry.Type != Free || entry.NumberOfPages * SmmRegionTable::PageSize < size) continue;
    entry.Type = Taken;
    return __builtin_memset(reinterpret_cast<void*>(entry.PhysicalStart), 0, size);
  }
  return Failure(Status::OutOfResources);
}

// One request uses the region at a time, so its end frees every entry.
void ReleaseRegion() {
  auto* region = FindConfigurationTable<SmmRegionTable>();
  for (usize index = FirstEntry; index < region->NumberOfEntries; ++index) region->Entry(index).Type = Free;
}

Status SmmCommunicate(void* message, usize size) {
  const auto communication = LocateProtocol<SmmCommunicationProtocol>();
  if (communication) (*communication)->Communicate(*communication, message, &size);
  ReleaseRegion();
  return StatusOf(communication);
}

template <typename Request>
Request Exchange(void* buffer, const Request& request) {
  auto* message = new (buffer) SmmMessage<Request>{.Data = request};
  SmmCommunicate(message, sizeof(*message));
  return message->Data;
}

}  // namespace

u8 SmmPlatformQuery(PlatformQuery command) {
  const auto buffer = GetSmmCommBuffer(sizeof(SmmMessage<PlatformQuerySmmRequest>));
  return buffer ? Exchange(*buffer, PlatformQuerySmmRequest{command}).Answer : 0;
}

Status SmmFactoryDataRequest(FactoryDataKind kind, Text text) {
  const auto buffer = GetSmmCommBuffer(sizeof(SmmMessage<FactoryDataSmmRequest>));
  RETURN_IF_ERROR(buffer);
  const auto textBuffer = GetSmmCommBuffer((text.size() + 1) * sizeof(char16_t));
  if (!textBuffer) {
    ReleaseRegion();
    return Status::OutOfResources;
  }
  auto* copy = static_cast<char16_t*>(*textBuffer);
  std::ranges::copy(text, copy);
  return Exchange(*buffer, FactoryDataSmmRequest{kind, copy, Status::InvalidParameter}).Answer;
}

}  // namespace vey
