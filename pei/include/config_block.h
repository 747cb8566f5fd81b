// The silicon policy: a table of GUID-tagged config blocks that the platform's policy module publishes.
#pragma once

#include "uefi/pei_services.h"

namespace vey {

struct [[gnu::packed]] ConfigBlockHeader {
  u16 Type;
  u16 Size;  // with this header
  u32 Reserved4;
  Guid Id;
  u8 Revision;
  u8 Attributes;
  u16 Reserved26;
};
static_assert(sizeof(ConfigBlockHeader) == 28);

// The blocks follow, packed one after the other.
struct [[gnu::packed]] ConfigBlockTable {
  ConfigBlockHeader Header;  // Size covers the blocks too
  u16 Reserved28;
  u16 BlockCount;
  u32 AvailableSize;
};
static_assert(sizeof(ConfigBlockTable) == 36);

struct SiliconPolicyPpi : ConfigBlockTable {
  static constexpr Guid Id = "C133FE57-17C7-4B09-8B3C-97C189D0AB8D"_guid;
};

// The first block with this GUID, or null.
inline ConfigBlockHeader* FindConfigBlock(ConfigBlockTable& table, const Guid& id) {
  u32 offset = sizeof(ConfigBlockTable);
  for (u32 index = 0; index < table.BlockCount && offset + sizeof(ConfigBlockHeader) <= table.Header.Size; ++index) {
    auto* block = reinterpret_cast<ConfigBlockHeader*>(reinterpret_cast<u8*>(&table) + offset);
    if (block->Id == id) return block;
    offset += block->Size;
  }
  return nullptr;
}

template <typename Block>
Block* FindConfigBlock(ConfigBlockTable& table) {
  return reinterpret_cast<Block*>(FindConfigBlock(table, Block::Id));
}

// The block of the installed policy; the error is that of the PPI lookup, or NotFound for the block.
template <typename Block>
Result<Block*> LocateConfigBlock() {
  const auto policy = LocatePpi<SiliconPolicyPpi>();
  if (!policy) return Failure(policy.error());
  Block* block = FindConfigBlock<Block>(**policy);
  if (block == nullptr) return Failure(Status::NotFound);
  return block;
}

}  // namespace vey
