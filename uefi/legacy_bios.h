// The compatibility support module: a legacy BIOS beside UEFI.
#pragma once

#include "base/field.h"
#include "uefi/device_nodes.h"

namespace vey {

struct [[gnu::packed]] RealModePointer {
  u16 Offset, Segment;

  u32 Address() const { return Segment * 16 + Offset; }
};

// Lower values are ranks: 0 boots first.
enum class BbsPriority : u16 { DoNotBoot = 0xFFFC, Lowest, Unprioritized, Ignore };

// A device that the legacy BIOS can boot.
struct [[gnu::packed]] BbsEntry {
  static constexpr Bit<4> HoldsSataPort{};  // of the first vendor word
  BbsPriority BootPriority;
  u32 Bus, Device, Function;
  u8 Class, SubClass;
  RealModePointer Manufacturer;
  BbsDeviceType DeviceType;
  u16 StatusFlags;
  RealModePointer BootHandler, Description;
  std::array<u8, 29> InterruptHandlers;
  u32 VendorWord1, VendorWord2;

  bool IsBootable() const {
    return BootPriority < BbsPriority::DoNotBoot || BootPriority == BbsPriority::Unprioritized;
  }
  bool IsNvme() const { return Class == 0x01 && SubClass == 0x08; }
  std::optional<u32> SataPort() const {
    return HoldsSataPort.IsSet(VendorWord1) ? std::optional(VendorWord1 & ~HoldsSataPort.Mask) : std::nullopt;
  }
};
static_assert(offsetof(BbsEntry, DeviceType) == 20 && offsetof(BbsEntry, VendorWord1) == 61 && sizeof(BbsEntry) == 69);

struct LegacyBiosProtocol {
  static constexpr Guid Id = "DB9A1E3D-45CB-4ABB-853B-E5387FDB2E2D"_guid;
  using Self = LegacyBiosProtocol*;
  UnusedSlot Int86, FarCall86;
  Status (*CheckPciRom)(Self, Handle device, void** image, usize* size, usize* flags);
  Status (*InstallPciRom)(Self, Handle device, void** image, usize* flags, u8* firstDisk, u8* lastDisk, void** shadow,
                          u32* shadowSize);
  Status (*LegacyBoot)(Self, const DevicePathNode* path, u32 optionsSize, void* options);
  UnusedSlot UpdateKeyboardLedStatus;
  Status (*GetBbsInfo)(Self, u16* diskCount, void** disks, u16* entryCount, BbsEntry** entries);

  Result<std::span<BbsEntry>> BbsTable() {
    u16 diskCount = 0;
    void* disks = nullptr;
    u16 count = 0;
    BbsEntry* entries = nullptr;
    RETURN_IF_ERROR(GetBbsInfo(this, &diskCount, &disks, &count, &entries));
    return std::span(entries, count);
  }
};

// Write protection of the memory between 768 KiB and 1 MiB.
struct LegacyRegion2Protocol {
  static constexpr Guid Id = "70101EAF-0085-440C-B356-8EE36FEF24F0"_guid;
  using Function = Status (*)(LegacyRegion2Protocol* self, u32 start, u32 length, u32* granularity);
  UnusedSlot Decode;
  Function Lock;
  UnusedSlot BootLock;
  Function Unlock;
};

}  // namespace vey
