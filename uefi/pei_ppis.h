// The PPIs of the PI standard that are in use here.
#pragma once

#include "uefi/pei_services.h"

namespace vey {

struct MasterBootModePpi {
  static constexpr Guid Id = "7408D748-FC8C-4EE6-9288-C4BEC092A410"_guid;
};

struct MemoryDiscoveredPpi {
  static constexpr Guid Id = "F894643D-C449-42D1-8EA8-85BDD8C65BDE"_guid;
};

struct EndOfPeiPhasePpi {
  static constexpr Guid Id = "605EA650-C65C-42E1-BA80-91A52AB618C6"_guid;
};

struct SecPlatformInformationPpi {
  static constexpr Guid Id = "6F8C2B35-FEF4-448D-8256-E11B19D61077"_guid;
  // On IA-32 the record is the boot processor's self-test result.
  Status (*PlatformInformation)(const PeiServices** services, u64* size, u32* record);
};

struct CapsulePpi {
  static constexpr Guid Id = "3ACF33EE-D892-40F4-A2FC-3854D2E1323D"_guid;
  Status (*Coalesce)(const PeiServices** services, void** base, usize* size);
  UnusedSlot CheckCapsuleUpdate;
  Status (*CreateState)(const PeiServices** services, void* base, usize size);
};

// EFI_PEI_RESET2_PPI
struct Reset2Ppi {
  static constexpr Guid Id = "6CC45765-CCE4-42FD-BC56-011AAAC6C9A8"_guid;
  void (*ResetSystem)(ResetType type, Status status, usize dataSize, const void* data);
};

enum class SmbusOperation : u32 {
  QuickRead,
  QuickWrite,
  ReceiveByte,
  SendByte,
  ReadByte,
  WriteByte,
  ReadWord,
  WriteWord,
  ReadBlock,
  WriteBlock,
  ProcessCall,
  BlockProcessCall,
};

struct SmbusAddress {
  u32 Address : 7;
};

struct SmbusUdid {
  u32 VendorSpecificId;
  u16 SubsystemDeviceId;
  u16 SubsystemVendorId;
  u16 Interface;
  u16 DeviceId;
  u16 VendorId;
  u8 VendorRevision;
  u8 DeviceCapabilities;  // bits 7:6 are the address type, 0 for a fixed address

  bool operator==(const SmbusUdid&) const = default;
};

struct SmbusDeviceMapEntry {
  SmbusAddress Slave;
  SmbusUdid Udid;
};
static_assert(sizeof(SmbusDeviceMapEntry) == 20);

// EFI_PEI_SMBUS2_PPI
struct Smbus2Ppi {
  static constexpr Guid Id = "9CA93627-B65B-4324-A202-C0B461764543"_guid;
  using NotifyFunction = Status (*)(const Smbus2Ppi* self, SmbusAddress slave, usize data);

  Status (*Execute)(const Smbus2Ppi* self, SmbusAddress slave, usize command, SmbusOperation operation, bool pecCheck,
                    usize* length, void* buffer);
  Status (*ArpDevice)(const Smbus2Ppi* self, bool arpAll, SmbusUdid* udid, SmbusAddress* slave);
  Status (*GetArpMap)(const Smbus2Ppi* self, usize* length, SmbusDeviceMapEntry** map);
  Status (*Notify)(const Smbus2Ppi* self, SmbusAddress slave, usize data, NotifyFunction function);
  Guid Identifier;
};

}  // namespace vey
