// Files on a volume.
#pragma once

#include "uefi/device_path.h"

namespace vey {

struct FileProtocol {
  static constexpr u64 ModeRead = 1;
  static constexpr u64 EndOfFile = ~u64{0};
  u64 Revision;
  Status (*Open)(FileProtocol* self, FileProtocol** file, const char16_t* name, u64 mode, u64 attributes);
  Status (*Close)(FileProtocol* self);
  UnusedSlot Delete;
  Status (*Read)(FileProtocol* self, usize* size, void* buffer);
  UnusedSlot Write;
  Status (*GetPosition)(FileProtocol* self, u64* position);
  Status (*SetPosition)(FileProtocol* self, u64 position);
  Status (*GetInfo)(FileProtocol* self, const Guid* kind, usize* size, void* buffer);
};

struct SimpleFileSystemProtocol {
  static constexpr Guid Id = "964E5B22-6459-11D2-8E39-00A0C969723B"_guid;
  u64 Revision;
  Status (*OpenVolume)(SimpleFileSystemProtocol* self, FileProtocol** root);
};

// The start of what GetInfo gives.
struct FileInfo {
  static constexpr Guid Id = "09576E92-6D3F-11D2-8E39-00A0C969723B"_guid;
  u64 Size;
  u64 FileSize;
};

// A device that is no file system and yet has a file to boot, such as a network adapter.
struct LoadFileProtocol {
  static constexpr Guid Id = "56EC3091-954C-11D2-8E3F-00A0C969723B"_guid;
  Status (*LoadFile)(LoadFileProtocol* self, const DevicePathNode* path, bool bootPolicy, usize* size, void* buffer);
};

struct CloseFile {
  void operator()(FileProtocol* file) const { file->Close(file); }
};
using File = std::unique_ptr<FileProtocol, CloseFile>;

// On this device or on one of its partitions; null when there is none.
Handle FirstFileSystemUnder(DevicePath device);

// The root directory of the handle's file system.
Result<File> OpenVolumeRoot(Handle volume);

// For reading; the path counts from the root of the volume.
Result<File> OpenFile(Handle volume, const char16_t* path);
Result<PoolBytes> ReadFile(Handle volume, const char16_t* path);

}  // namespace vey
