#include "dxe/boot_flow/lib/encrypted_disks.h"

#include "dxe/boot_flow/lib/connect.h"
#include "dxe/boot_flow/lib/fast_boot.h"
#include "dxe/boot_flow/lib/partition_paths.h"
#include "dxe/include/setup_variables.h"
#include "uefi/block_io.h"

namespace vey {
namespace {

// The start of a volume. An encrypted one leaves zero in the fields that only a FAT uses.
struct [[gnu::packed]] VolumeBootSector {
  std::array<u8, 3> Jump;
  std::array<char, 8> OemName;
  std::array<u8, 3> Geometry;
  std::array<u8, 7> FatLayout;
  u8 Media;
  u16 SectorsPerFat;
  std::array<u8, 8> DiskPosition;
  u32 LargeSectorCount;
};
static_assert(offsetof(VolumeBootSector, FatLayout) == 14 && offsetof(VolumeBootSector, LargeSectorCount) == 32);

bool IsBitLockerVolume(BlockIoProtocol& disk, u64 lba) {
  const auto sector = ReadBlockAs<VolumeBootSector>(disk, lba);
  return sector && UpToTerminator<char>(sector->OemName) == "-FVE-FS-" && sector->FatLayout == std::array<u8, 7>{} &&
         sector->SectorsPerFat == 0 && sector->LargeSectorCount == 0;
}

// The device may be a partition itself.
bool HoldsBitLockerVolume(BlockIoProtocol& disk) {
  const auto mbr = ReadBlockAs<MasterBootRecord>(disk, 0);
  if (!mbr) return false;
  for (const auto& partition : mbr->Partitions) {
    if (partition.StartLba != 0 && IsBitLockerVolume(disk, partition.StartLba)) return true;
  }
  return IsBitLockerVolume(disk, 0);
}

Result<PoolPath> WholeDiskPath(DevicePath path) {
  const DevicePathNode* partition = path.Find(NodeKind::HardDrive);
  return PoolPath::Join({partition != nullptr ? path.Before(*partition) : path.NodeBytes()});
}

}  // namespace

bool IsBitLockerDisk(const BootLoadOption& option) {
  const BbsNode* legacy = option.Bbs();
  const auto target =
      legacy != nullptr ? PoolPath::CopyOf(DevicePath::After(legacy->Header)) : ExpandHddpShortForm(option.Path());
  if (!target) return false;

  for (Handle device : HandlesWith(BlockIoProtocol::Id)) {
    const auto own = DevicePathOf(device);
    auto* disk = ProtocolOf<BlockIoProtocol>(device);
    if (!own || disk == nullptr || disk->Media->Removable) continue;
    const auto path = legacy != nullptr ? PoolPath::CopyOf(*own) : WholeDiskPath(*own);
    if (path && MatchDevicePath(*path, *target) && HoldsBitLockerVolume(*disk)) return true;
  }
  return false;
}

BitLockerBracket::BitLockerBracket(const BootLoadOption& option) {
  if (!IsBitLockerDisk(option)) return;
  SwitchDiskMode();
  // The key may have to be typed on a USB keyboard or read from a stick, which a fast boot has not started.
  if (IsFastBootMode() && !PcdBitLockerUsbConnected.Get() && !IsError(ConnectUsbHostControllers())) {
    PcdBitLockerUsbConnected.Set(true);
  }
}

BitLockerBracket::~BitLockerBracket() {
  if (switched_ != nullptr) switched_->Set(&savedMode_);
}

void BitLockerBracket::SwitchDiskMode() {
  const auto factory = ReadVariableAs<FactoryConfigFlags>();
  if (!factory || factory->BitLockerDiskMode == 0 || !PcdBitLockerDiskMode.Get()) return;
  const auto* mode = FindProtocol<BootDiskModeProtocol>();
  if (mode == nullptr || IsError(mode->Get(&savedMode_))) return;
  mode->Set(&BootDiskModeProtocol::BitLockerMode);
  switched_ = mode;
}

}  // namespace vey
