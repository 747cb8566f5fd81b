// What the PEI and the UEFI interfaces have in common.
#pragma once

#include "uefi/guid.h"
#include "uefi/status.h"

namespace vey {

// Every table of services starts with this.
struct TableHeader {
  u64 Signature;
  u32 Revision;
  u32 HeaderSize;
  u32 Crc32;
  u32 Reserved;
};

// The place of a service that nothing here calls.
using UnusedSlot = void*;

enum class ResetType : u32 { Cold, Warm, Shutdown, PlatformSpecific };

enum class MemoryType : u32 {
  Reserved,
  LoaderCode,
  LoaderData,
  BootServicesCode,
  BootServicesData,
  RuntimeServicesCode,
  RuntimeServicesData,
  Conventional,
  Unusable,
  AcpiReclaim,
  AcpiNvs,
  MemoryMappedIo,
  MemoryMappedIoPortSpace,
  PalCode,
  Persistent,
  Count,
};

enum class StatusCodeType : u32 {
  Progress = 1,
  Error = 2,
  MinorError = 0x40000002,
  MajorError = 0x80000002,
};

enum class PiBootMode : u32 {
  FullConfiguration = 0,
  MinimalConfiguration = 1,
  AssumingNoConfigurationChanges = 2,
  FullConfigurationPlusDiagnostics = 3,
  DefaultSettings = 4,
  S4Resume = 5,
  S5Resume = 6,
  S3Resume = 0x11,
  FlashUpdate = 0x12,
  Recovery = 0x20,
};

}  // namespace vey
