// What memory init leaves for the rest of this boot, and for the next.
#pragma once

#include "pei/include/memory_types.h"
#include "uefi/guid.h"

namespace vey {

struct [[gnu::packed]] DimmIdentity {
  u8 MemoryType;             // SPD byte 2
  u8 ModuleType;             // SPD byte 3
  u8 BusWidth;               // SPD byte 8 or 13
  std::array<u8, 29> Bytes;  // from SPD byte 117 or 320
};

struct [[gnu::packed]] SavedChannel {
  Presence Status;
  u32 PresentDimms;
  u8 ValidRankMask;
  PerProfile<TimingSet> Timings;
  PerDimm<DimmOutput> Dimms;
  PerDimm<DimmIdentity> Identities;
};
static_assert(sizeof(SavedChannel) == 843);

// The results of training. The platform keeps them and hands them back on the next boot.
struct [[gnu::packed]] MemInitSaveData {
  using TrainedRegisters = std::array<u32, 382>;

  u32 Size;
  u32 Crc;  // of all that follows
  u32 CapId0A;
  u32 CapId0B;
  std::array<u32, 344> RegisterSetA;
  TrainedRegisters RegisterSetB;
  TrainedRegisters RegisterSetB2;  // of the second of two passes
  u32 Reserved;
  u32 CpuSteppingCode;
  u32 CpuFamily;
  u32 CpuGeneration;
  vey::MemInitVersion MemInitVersion;
  u32 ConfigCrc;
  Presence ControllerStatus;
  u8 ControllerChannelCount;
  PerChannel<SavedChannel> Channel;
  u32 DataRate;
  u32 Tck;
  u8 OddRatioPass0;
  u8 OddRatio;
  ReferenceClock RefClk;
  u8 Ratio;
  PerProfile<u32> ProfileVdd;
  u8 EccEnabled;
  DdrTechnology DdrType;
  std::array<u32, 2> XmpTck;
  u8 XmpMask;
  u8 SpdDensityFlag;
  vey::VendorQuirk VendorQuirk;
  u8 LpddrCaTrained;
  vey::RefreshSettings RefreshSettings;
};
static_assert(offsetof(MemInitSaveData, CpuSteppingCode) == 4452 && offsetof(MemInitSaveData, DataRate) == 6163 &&
              offsetof(MemInitSaveData, RefreshSettings) == 6213 && sizeof(MemInitSaveData) == 6246);

struct MemInitSaveDataHob {
  static constexpr Guid Id = "721ACF02-4D77-4C2A-B3DC-270B7BA9E4B0"_guid;
  MemInitSaveData Data;
};

struct [[gnu::packed]] MemoryInfoHob {
  static constexpr Guid Id = "9B2071D4-B054-4E0C-8D09-11CF8B9F0323"_guid;
  struct [[gnu::packed]] Dimm {
    u8 Status;
    u8 Slot;
    u32 SizeMb;
    u16 MakerId;
    std::array<u8, 20> PartNumber;
    u8 Ranks;
    DimmIdentity Identity;
  };
  struct [[gnu::packed]] Channel {
    u8 Status;
    u8 Number;
    u8 PresentDimms;
    PerProfile<TimingSet> Timings;
    PerDimm<Dimm> Dimms;
  };

  u8 Revision;
  u16 DataWidth;  // bits
  u8 DdrType;
  u32 DataRate;
  u8 ErrorCorrection;  // as SMBIOS names it
  vey::MemInitVersion MemInitVersion;
  u32 FreqLimit;
  u8 EccEnabled;
  MemoryProfile Profile;
  u32 TotalMemoryMb;
  std::array<u32, 2> XmpTck;
  u8 XmpMask;
  u8 Ratio;
  u8 RefClk;
  PerProfile<u32> ProfileVdd;
  u8 ControllerStatus;
  u16 McDeviceId;
  u8 McRevisionId;
  u8 ControllerChannelCount;
  PerChannel<Channel> Channels;
};
static_assert(sizeof(MemoryInfoHob::Dimm) == 61 && offsetof(MemoryInfoHob, Channels) == 55 &&
              sizeof(MemoryInfoHob) == 641);

// A pool of zero bytes follows.
struct [[gnu::packed]] MemInitPlatformDataHob {
  static constexpr Guid Id = "6210D62F-418D-4999-A245-22100A5DEA44"_guid;
  u8 Revision;
  std::array<u8, 3> Reserved;
  MemInitBootMode BootMode;
  u32 TsegMb;
  u32 TsegBaseMb;
  u32 SecurityReservedMb;
  u32 PrmrrBaseMb;
  u32 GttBaseMb;
  u32 MmioSizeMb;
  u32 PciExpressBase;
};
static_assert(sizeof(MemInitPlatformDataHob) == 36);

struct SmramDescriptor {
  static constexpr u64 Closed = 0x2;
  static constexpr u64 Cacheable = 0x8;
  static constexpr u64 Allocated = 0x10;
  u64 PhysicalStart;
  u64 CpuStart;
  u64 Size;
  u64 State;
};

// The descriptors follow; there is always room for one.
struct SmramReserveHob {
  static constexpr Guid Id = "6DADF1D1-D4CC-4910-BB6E-82B1FD80FF3D"_guid;
  u32 Count;
  u32 Reserved;
};

// The piece of SMRAM that is kept for the S3 resume.
struct AcpiVariableHob {
  static constexpr Guid Id = "AF9FFD67-EC10-488A-9DFC-6CBF5EE22C2E"_guid;
  SmramDescriptor Region;
};

}  // namespace vey
