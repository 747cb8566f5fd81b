// The form of a silicon policy: a table of GUID-tagged config blocks.
#pragma once

#include "uefi/guid.h"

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

}  // namespace vey
