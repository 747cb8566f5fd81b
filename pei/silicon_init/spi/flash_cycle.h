// Operations on the flash, through the controller's hardware sequencing.
#pragma once

#include "pei/include/silicon_ppis.h"

namespace vey {

// Where a set of soft straps is in the descriptor region, in bytes.
struct SoftStraps {
  u16 Base;
  u16 Length;
};

// The record behind SpiFlashPpi. It holds no bases: both the ACPI window and the BAR may move later.
struct SpiInstance {
  static SpiInstance& Of(SpiFlashPpi* ppi) {
    return *reinterpret_cast<SpiInstance*>(reinterpret_cast<usize>(ppi) - offsetof(SpiInstance, Ppi));
  }

  u32 Signature;
  u32 Handle;
  SpiFlashPpi Ppi;
  u8 BiosReadAccess;
  u8 BiosWriteAccess;
  std::array<u32, 2> Capabilities;  // by component
  SoftStraps PchStraps;
  SoftStraps CpuStraps;
  u8 LastComponent;
  u32 Component1Base;  // 0 with one component
  u32 TotalSize;
};

enum class SpiCycle : u8 {
  Read = 0,
  Write = 2,
  Erase = 3,
  Erase64Kb = 4,  // chosen in place of Erase wherever it fits
  ReadSfdp = 5,
  ReadJedecId = 6,
  WriteStatus = 7,
  ReadStatus = 8,
};

struct FlashRange {
  u32 Base;
  u32 Size;
};

struct SpiRequest {
  SpiCycle Cycle;
  FlashRegion Region = FlashRegion::WholeFlash;
  u64 Address = 0;  // in the region; wide enough that no caller's sum wraps
  u32 Length;
  const u8* Source = nullptr;
  u8* Destination = nullptr;
};

// InvalidParameter for an unknown region; DeviceError for an unused one.
Result<FlashRange> SpiGetRegion(const SpiInstance& spi, FlashRegion region);

// InvalidParameter for a range that leaves its region, an erase that is not in whole 4 KiB sectors, or more than 64
// bytes of id or status. AccessDenied when only SMM may write. DeviceError when a cycle fails or never ends.
Status SpiFlashCycle(const SpiInstance& spi, const SpiRequest& request);

}  // namespace vey
