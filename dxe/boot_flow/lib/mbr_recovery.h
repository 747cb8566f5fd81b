// Recovery from an MBR disk: an NTFS partition with the maker's label, started by the legacy BIOS.
#pragma once

#include "uefi/block_io.h"

namespace vey {

bool IsGptPartitionHandle(Handle device);

// The disk with the labelled partition; failing that, the first that answers storage checks; failing that, null.
Handle FindMbrRecoveryDisk();

enum class RecoveryHandoff { Clear, StorePartition, Arm };

// Tells the legacy recovery code, through a record in the F segment, which partition to start.
Status SetLegacyRecoveryHandoff(RecoveryHandoff kind, u32 startLba = 0);

void BootMbrRecovery(Handle disk);

struct [[gnu::packed]] NtfsBootSector {
  std::array<u8, 11> JumpAndName;
  u16 BytesPerSector;
  u8 SectorsPerCluster;
  std::array<u8, 34> Reserved0E;
  u64 MftCluster;
  u64 MftMirrorCluster;
  u16 RecordSizeCode;  // a count of clusters, or as a negative byte the logarithm of the size
};
static_assert(offsetof(NtfsBootSector, MftCluster) == 0x30 && offsetof(NtfsBootSector, RecordSizeCode) == 0x40);

struct NtfsRecord {
  u64 Lba;
  u32 Size;
};

// The record that holds the volume's label.
Result<NtfsRecord> LocateVolumeRecord(const BlockIoMedia& media, const NtfsBootSector& sector, u32 partitionStart);

}  // namespace vey
