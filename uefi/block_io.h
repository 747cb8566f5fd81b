// Disks, and what they tell about themselves.
#pragma once

#include "uefi/pool.h"

namespace vey {

struct BlockIoMedia {
  u32 MediaId;
  bool Removable, Present, LogicalPartition, ReadOnly, WriteCaching;
  u32 BlockSize;
  u32 IoAlign;
  u64 LastBlock;
};
static_assert(offsetof(BlockIoMedia, BlockSize) == 12 && offsetof(BlockIoMedia, LastBlock) == 24);

struct BlockIoProtocol {
  static constexpr Guid Id = "964E5B21-6459-11D2-8E39-00A0C969723B"_guid;
  u64 Revision;
  BlockIoMedia* Media;
  UnusedSlot Reset;
  Status (*ReadBlocks)(BlockIoProtocol* self, u32 mediaId, u64 lba, usize size, void* buffer);
};

// As many whole blocks as hold this many bytes.
inline Result<PoolBytes> ReadBlocks(BlockIoProtocol& disk, u64 lba, usize size = 1) {
  if (disk.Media->BlockSize == 0) return Failure(Status::NoMedia);
  auto blocks = PoolBytes::Allocate(AlignUp(size, disk.Media->BlockSize));
  RETURN_IF_ERROR(blocks);
  RETURN_IF_ERROR(disk.ReadBlocks(&disk, disk.Media->MediaId, lba, blocks->size(), blocks->data()));
  return blocks;
}

struct DiskInfoProtocol {
  static constexpr Guid Id = "D432A67F-14DC-484B-B3BB-3F0291849327"_guid;
  static constexpr Guid Ide = "5E948FE3-26D3-42B5-AF17-610287188DEC"_guid;
  static constexpr Guid Ahci = "9E498932-4ABC-45AF-A34D-0247787BE7C6"_guid;
  static constexpr Guid Scsi = "08F74BAA-EA36-41D9-9521-21A70F8780BC"_guid;
  static constexpr Guid Nvme = "3AB14680-5D3F-4A4D-BCDC-CC380018C7F7"_guid;
  Guid Interface;
  Status (*Inquiry)(DiskInfoProtocol* self, void* data, u32* size);
  Status (*Identify)(DiskInfoProtocol* self, void* data, u32* size);
};

// The part that every device answers.
struct ScsiInquiryData {
  u8 PeripheralType : 5;
  u8 Qualifier : 3;
  std::array<u8, 7> Capabilities;
  std::array<char, 8> Vendor;
  std::array<char, 16> Product;
  std::array<char, 4> Revision;
};
static_assert(sizeof(ScsiInquiryData) == 36);

struct AtaIdentifyData {
  std::array<u16, 27> Words0To26;
  std::array<char, 40> Model;  // the two characters of each word are swapped
  std::array<u16, 209> Words47To255;
};
static_assert(sizeof(AtaIdentifyData) == 512);

struct [[gnu::packed]] MasterBootRecord {
  struct [[gnu::packed]] Partition {
    u8 BootIndicator;
    std::array<u8, 3> FirstChs;
    u8 Type;
    std::array<u8, 3> LastChs;
    u32 StartLba, Sectors;
  };
  std::array<u8, 446> Code;
  std::array<Partition, 4> Partitions;
  u16 Signature;
};
static_assert(sizeof(MasterBootRecord) == 512);

// The T at the start of a block. Nothing when the block cannot be read or is smaller.
template <PlainData T>
std::optional<T> ReadBlockAs(BlockIoProtocol& disk, u64 lba) {
  const auto block = ReadBlocks(disk, lba);
  return block ? ReadAt<T>(*block) : std::nullopt;
}

}  // namespace vey
