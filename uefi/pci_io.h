// PCI devices as the bus driver presents them.
#pragma once

#include <bit>
#include <optional>

#include "uefi/system_table.h"

namespace vey {

inline constexpr Guid PciRootBridgeIoProtocolGuid = "2F707EBB-4A1A-11D4-9A38-0090273FC14D"_guid;

struct PciLocation {
  usize Segment, Bus, Device, Function;
};

struct PciIds {
  u16 Vendor, Device;

  bool operator==(const PciIds&) const = default;
};

struct PciClassCode {
  static constexpr u8 Unclassified = 0x00, MassStorage = 0x01, Network = 0x02, Display = 0x03, SerialBus = 0x0C,
                      IntelligentIo = 0x0E;
  static constexpr u8 UsbSubClass = 0x03;
  u8 Interface, SubClass, BaseClass;
};

struct PciIoProtocol {
  static constexpr Guid Id = "4CF5B200-68B8-4CA5-9EEC-B23E3F50029A"_guid;
  static constexpr u32 EnableAttributes = 2;
  static constexpr u64 IoMemoryAndBusMaster = 0x700;
  UnusedSlot PollMemory, PollIo, ReadMemory, WriteMemory, ReadIo, WriteIo;
  // The width is the logarithm of the size in bytes.
  Status (*ReadConfig)(PciIoProtocol* self, u32 width, u32 offset, usize count, void* buffer);
  UnusedSlot WriteConfig, CopyMemory, Map, Unmap, AllocateBuffer, FreeBuffer, Flush;
  Status (*GetLocation)(PciIoProtocol* self, usize* segment, usize* bus, usize* device, usize* function);
  Status (*Attributes)(PciIoProtocol* self, u32 operation, u64 attributes, u64* result);
  UnusedSlot GetBarAttributes, SetBarAttributes;
  u64 RomSize;
  void* RomImage;

  std::optional<PciIds> Ids() { return Read<PciIds, u16>(0x00); }
  std::optional<PciClassCode> ClassCode() { return Read<PciClassCode, u8>(0x09); }

  std::optional<PciLocation> Location() {
    PciLocation at{};
    if (IsError(GetLocation(this, &at.Segment, &at.Bus, &at.Device, &at.Function))) return std::nullopt;
    return at;
  }

  template <typename T, typename Unit>
  std::optional<T> Read(u32 offset) {
    T value{};
    const Status status = ReadConfig(this, std::countr_zero(sizeof(Unit)), offset, sizeof(T) / sizeof(Unit), &value);
    return IsError(status) ? std::nullopt : std::optional(value);
  }
};
static_assert(offsetof(PciIoProtocol, GetLocation) == 0x70 && offsetof(PciIoProtocol, RomSize) == 0x90);

}  // namespace vey
