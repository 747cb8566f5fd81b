// Loaded images, and the firmware volumes that they come from.
#pragma once

#include "uefi/device_path.h"

namespace vey {

struct LoadedImageProtocol {
  static constexpr Guid Id = "5B1B31A1-9562-11D2-8E3F-00A0C969723B"_guid;
  u32 Revision;
  Handle Parent;
  SystemTable* System;
  Handle Device;
  DevicePathNode* FilePath;
  void* Reserved;
  u32 LoadOptionsSize;
  void* LoadOptions;
  void* ImageBase;
  u64 ImageSize;
  MemoryType CodeType, DataType;
  UnusedSlot Unload;
};
static_assert(offsetof(LoadedImageProtocol, LoadOptions) == 0x38 && sizeof(LoadedImageProtocol) == 0x60);

// What the caller gave this image.
ByteView OwnLoadOptions();

enum class SectionType : u8 { Pe32 = 0x10, Raw = 0x19 };

// With a null *buffer the protocol allocates one, and the caller frees it.
struct FirmwareVolume2Protocol {
  static constexpr Guid Id = "220E73B6-6BDB-4413-8405-B974B108619A"_guid;
  UnusedSlot GetVolumeAttributes, SetVolumeAttributes;
  // With a null buffer it only reports the size.
  Status (*ReadFile)(const FirmwareVolume2Protocol* self, const Guid* file, void** buffer, usize* size, u8* type,
                     u32* attributes, u32* authentication);
  Status (*ReadSection)(const FirmwareVolume2Protocol* self, const Guid* file, SectionType type, usize instance,
                        void** buffer, usize* size, u32* authentication);
};

bool VolumeHoldsFile(Handle volume, const Guid& file);

// The first section of this type.
Result<PoolBytes> ReadFirmwareSection(Handle volume, const Guid& file, SectionType type);

// The path of a file in this firmware volume, whether or not the volume holds it.
Result<PoolPath> FirmwareFilePath(Handle volume, const Guid& file);

// The path of the file in the first volume that holds it.
Result<PoolPath> FindFirmwareFile(const Guid& file);

// An image that the security policy refuses is loaded all the same, and is unloaded again here.
Result<Handle> LoadImage(DevicePath path, bool bootPolicy, ByteView source = {});

}  // namespace vey
