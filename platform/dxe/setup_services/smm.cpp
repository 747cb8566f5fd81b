// Stands in for SMM, which the stock firmware keeps to itself: the handlers run as plain functions.
#include "base/crc.h"
#include "dxe/include/smm_messages.h"
#include "dxe/include/variables/main.h"
#include "platform/dxe/setup_services/services.h"
#include "uefi/services.h"

namespace vey::platform {
namespace {

// Callers skip the first entry, and a factory request takes two.
struct Region {
  static constexpr usize Entries = 3;
  SmmRegionTable Table{.Version = 1, .NumberOfEntries = Entries, .DescriptorSize = sizeof(MemoryDescriptor)};
  std::array<MemoryDescriptor, Entries> Descriptors;
  std::array<std::array<char16_t, SmmRegionTable::PageSize / sizeof(char16_t)>, Entries> Pages;
};

// A handler reads no memory outside the region.
std::optional<Text> TextInRegion(const char16_t* start) {
  for (const auto& page : BootState<Region>().Pages) {
    if (start == page.data()) return UpToTerminator<char16_t>(page);
  }
  return std::nullopt;
}

// A feature byte is empty, or ends in four hexadecimal digits: the CRC-16 of the UCS-2 text before them.
bool IsValidFeatureByte(Text text) {
  constexpr usize Digits = 4;
  if (text.size() <= Digits) return text.empty();
  std::array<char16_t, Digits + 1> crc;
  FormatInto(crc, u"%04x", {Crc16(ElementBytes(text.substr(0, text.size() - Digits)))});
  return text.ends_with(crc.data());
}

template <typename Layout, typename Field>
Status StoreText(Field Layout::* field, Text text) {
  Layout stored{};
  if (text.size() >= (stored.*field).size()) return Status::BadBufferSize;
  std::ranges::copy(text, (stored.*field).begin());
  // A variable keeps the attributes it was made with.
  const auto old = ReadVariable(Layout::Variable);
  return WriteVariable(Layout::Variable, old ? old->Attributes : VariableAttribute::FirmwareOnly, BytesOf(stored));
}

Status HandleFactoryData(const FactoryDataSmmRequest& request) {
  const auto text = TextInRegion(request.Text);
  if (!text) return Status::InvalidParameter;
  switch (request.Kind) {
    case FactoryDataKind::CheckFeatureByte: return IsValidFeatureByte(*text) ? Status::Success : Status::CrcError;
    case FactoryDataKind::StoreFactoryConfig:
      return IsValidFeatureByte(*text) ? StoreText(&FactoryConfig::FeatureByte, *text) : Status::CrcError;
    case FactoryDataKind::StoreBuildId: return StoreText(&BuildId::Id, *text);
  }
  return Status::InvalidParameter;
}

template <typename Request>
SmmMessage<Request>* MessageOf(void* buffer, usize size) {
  auto* message = static_cast<SmmMessage<Request>*>(buffer);
  return size >= sizeof(*message) && Guid{message->Handler} == Request::Id ? message : nullptr;
}

Status Communicate(const SmmCommunicationProtocol*, void* buffer, usize* size) {
  if (auto* query = MessageOf<PlatformQuerySmmRequest>(buffer, *size)) {
    // The board has the jumper, and it is in place.
    query->Data.Answer = query->Data.Command == PlatformQuery::HasClearPasswordJumper;
  } else if (auto* factory = MessageOf<FactoryDataSmmRequest>(buffer, *size)) {
    factory->Data.Answer = HandleFactoryData(FactoryDataSmmRequest{factory->Data});
  } else {
    return Status::NotFound;
  }
  return Status::Success;
}

constexpr SmmCommunicationProtocol Communication = {Communicate};

}  // namespace

Status InstallSmmStandIn() {
  Region& region = BootState<Region>();
  for (usize entry = 0; entry < Region::Entries; ++entry) {
    region.Descriptors[entry] = {.Type = MemoryType::Conventional,
                                 .PhysicalStart = reinterpret_cast<usize>(region.Pages[entry].data()),
                                 .NumberOfPages = 1};
  }
  RETURN_IF_ERROR(Boot().InstallConfigurationTable(&SmmRegionTable::Id, &region.Table));
  return StatusOf(InstallProtocol(Communication));
}

}  // namespace vey::platform
