#include "dxe/boot_flow/lib/mbr_recovery.h"

#include "dxe/boot_flow/lib/boot.h"
#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "dxe/include/boot_policy.h"
#include "uefi/cpu_io.h"
#include "uefi/legacy_bios.h"

namespace vey {
namespace {

constexpr Text RecoveryLabel = u"VEY_RECOVERY";
constexpr u8 NtfsPartition = 0x07;
constexpr u8 LinuxPartition = 0x83;

constexpr u32 HandoffRegion = 0xF8000;
constexpr u32 HandoffRegionSize = 133;
constexpr u32 HandoffFlagAddress = 0xF807A;
constexpr u32 HandoffLbaAddress = 0xF807B;
constexpr u32 NoPartition = 0xFFFFFFFF;

// Byte by byte: the field is not aligned, and the CPU I/O protocol refuses such accesses.
void WriteHandoffLba(u32 lba) {
  u32 address = HandoffLbaAddress;
  for (const u8 byte : BytesOf(lba)) PhysicalMemory::Write<u8>(address++, byte);
}

u32 ReadHandoffLba() {
  u32 lba = 0;
  u32 address = HandoffLbaAddress;
  for (u8& byte : MutableBytesOf(lba)) byte = PhysicalMemory::Read<u8>(address++);
  return lba;
}

bool HasRecoveryLabel(BlockIoProtocol& disk, u32 partitionStart) {
  const auto sector = ReadBlockAs<NtfsBootSector>(disk, partitionStart);
  if (!sector) return false;
  const auto record = LocateVolumeRecord(*disk.Media, *sector, partitionStart);
  if (!record) return false;
  const auto contents = ReadBlocks(disk, record->Lba, record->Size);
  return contents && !std::ranges::search(*contents, ElementBytes(RecoveryLabel)).empty();
}

std::optional<u32> FindRecoveryPartition(BlockIoProtocol& disk) {
  const auto mbr = ReadBlockAs<MasterBootRecord>(disk, 0);
  if (!mbr) return std::nullopt;
  for (const auto& partition : mbr->Partitions) {
    const u32 start = partition.StartLba;
    const bool mayBeNtfs = partition.Type == NtfsPartition || partition.Type == LinuxPartition;
    if (start != 0 && mayBeNtfs && HasRecoveryLabel(disk, start)) return start;
  }
  return std::nullopt;
}

bool IsEntryOfDisk(const BbsEntry& entry, u16 index, DevicePath disk) {
  const auto isAtItsPlace = [&] { return MatchPciLocation(disk, entry.Bus, entry.Device, entry.Function); };
  if (const SataNode* sata = FindSataNode(disk)) {
    return entry.SataPort() == u32{sata->Port} && entry.VendorWord2 == sata->MultiplierPort && isAtItsPlace();
  }
  if (FindNvmeNode(disk) != nullptr) return entry.IsNvme() && isAtItsPlace();
  // A disk behind an option ROM.
  return disk.Find(NodeKind::HardwareVendor) != nullptr && BbsOptionRoms.Holds(index);
}

std::optional<u16> FindBbsIndex(Handle disk) {
  auto* bios = FindProtocol<LegacyBiosProtocol>();
  if (bios == nullptr) return std::nullopt;
  const auto table = bios->BbsTable();
  const auto path = DevicePathOf(disk);
  if (!table || !path) return std::nullopt;
  for (u16 index = 0; index < table->size(); ++index) {
    if (IsEntryOfDisk((*table)[index], index, *path)) return index;
  }
  return std::nullopt;
}

}  // namespace

bool IsGptPartitionHandle(Handle device) {
  const auto* partition = DevicePathOf(device).value_or(DevicePath()).Find<HardDriveNode>();
  return partition != nullptr && partition->SignatureType == HardDriveNode::Scheme::Gpt;
}

Result<NtfsRecord> LocateVolumeRecord(const BlockIoMedia& media, const NtfsBootSector& sector, u32 partitionStart) {
  constexpr u32 VolumeRecordNumber = 3;
  constexpr u32 UsualRecordSize = KiB;
  constexpr u32 LargestExponent = 22;
  const u16 code = sector.RecordSizeCode;
  if (sector.SectorsPerCluster == 0 || !std::in_range<u8>(code)) return Failure(Status::InvalidParameter);

  NtfsRecord record{.Size = UsualRecordSize};
  u32 sectorsPerRecord = code * sector.SectorsPerCluster;
  if (const i8 signedCode = static_cast<i8>(code); signedCode < 0) {
    const u32 exponent = -signedCode;
    if (sector.BytesPerSector == 0) return Failure(Status::InvalidParameter);
    if (exponent > LargestExponent) return Failure(Status::NotFound);
    record.Size = 1u << exponent;
    sectorsPerRecord = record.Size / sector.BytesPerSector;
  }

  const u64 fixedPart = u64{partitionStart} + VolumeRecordNumber * sectorsPerRecord;
  if (fixedPart > media.LastBlock || sector.MftCluster > (media.LastBlock - fixedPart) / sector.SectorsPerCluster) {
    return Failure(Status::NotFound);
  }
  record.Lba = fixedPart + sector.MftCluster * sector.SectorsPerCluster;
  return record;
}

Handle FindMbrRecoveryDisk() {
  SetLegacyRecoveryHandoff(RecoveryHandoff::Clear);
  Handle fallback = nullptr;
  for (Handle disk : HandlesWith(BlockIoProtocol::Id)) {
    auto* blocks = ProtocolOf<BlockIoProtocol>(disk);
    if (blocks == nullptr) continue;
    if (fallback == nullptr && !IsGptPartitionHandle(disk) && ProtocolOf<StorageDeviceInfoProtocol>(disk) != nullptr)
      fallback = disk;
    if (const auto start = FindRecoveryPartition(*blocks)) {
      SetLegacyRecoveryHandoff(RecoveryHandoff::StorePartition, *start);
      return disk;
    }
  }
  return fallback;
}

Status SetLegacyRecoveryHandoff(RecoveryHandoff kind, u32 startLba) {
  const auto located = LocateProtocol<LegacyRegion2Protocol>();
  RETURN_IF_ERROR(located);
  LegacyRegion2Protocol* region = *located;
  u32 granularity = 0;
  RETURN_IF_ERROR(region->Unlock(region, HandoffRegion, HandoffRegionSize, &granularity));
  switch (kind) {
    case RecoveryHandoff::Clear:
      WriteHandoffLba(NoPartition);
      PhysicalMemory::Write<u8>(HandoffFlagAddress, 0);
      break;
    case RecoveryHandoff::StorePartition: WriteHandoffLba(startLba); break;
    case RecoveryHandoff::Arm:
      if (ReadHandoffLba() != NoPartition) PhysicalMemory::Write<u8>(HandoffFlagAddress, 1);
      break;
  }
  return region->Lock(region, HandoffRegion, HandoffRegionSize, &granularity);
}

void BootMbrRecovery(Handle disk) {
  const auto index = FindBbsIndex(disk);
  if (!index) return;
  for (BootLoadOption& option : GetBootOptions()) {
    if (option.BbsIndex() == index) BootFromOption(option);
  }
}

}  // namespace vey
