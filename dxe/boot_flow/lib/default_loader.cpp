#include "dxe/boot_flow/lib/default_loader.h"

#include "dxe/boot_flow/lib/connect.h"
#include "dxe/boot_flow/lib/path_queries.h"
#include "dxe/include/boot_policy.h"
#include "uefi/block_io.h"
#include "uefi/file_system.h"

namespace vey {
namespace {

struct DosHeader {
  static constexpr u16 Mz = 0x5A4D;
  u16 Magic;
  std::array<u8, 58> Stub;
  u32 PeOffset;
};
static_assert(sizeof(DosHeader) == 64);

// Up to the subsystem, the headers of 32-bit and 64-bit images differ in nothing that matters here.
struct PeHeaders {
  static constexpr u32 Pe = 0x4550;
  static constexpr u16 X64 = 0x8664, ByteCode = 0x0EBC;
  static constexpr u16 Pe32 = 0x10B, Pe32Plus = 0x20B;
  static constexpr u16 EfiApplication = 10;
  u32 Signature;
  u16 Machine;
  std::array<u8, 18> RestOfFileHeader;
  u16 Magic;
  std::array<u8, 66> Layout;
  u16 Subsystem;
  std::array<u8, 170> RestOfOptionalHeader;
};
static_assert(offsetof(PeHeaders, Subsystem) == 92 && sizeof(PeHeaders) == 264);

Result<u64> SizeOf(FileProtocol& file) {
  usize size = 280;  // enough for most names
  for (int attempt = 0; attempt < 2; ++attempt) {
    const auto info = PoolBytes::Allocate(size);
    RETURN_IF_ERROR(info);
    const Status status = file.GetInfo(&file, &FileInfo::Id, &size, info->data());
    if (status == Status::BufferTooSmall) continue;
    RETURN_IF_ERROR(status);
    return ReadAt<FileInfo>(*info).value_or(FileInfo{}).FileSize;
  }
  return Failure(Status::BufferTooSmall);
}

// What lies beyond the end of the file reads as zero.
template <typename T>
T ReadHeader(FileProtocol& file, u64 position) {
  T header{};
  usize size = sizeof(T);
  if (IsError(file.SetPosition(&file, position)) || IsError(file.Read(&file, &size, &header))) return {};
  return header;
}

Status CheckDefaultLoader(Handle volume) {
  const auto file = OpenFile(volume, DefaultLoaderName);
  RETURN_IF_ERROR(file);
  const auto size = SizeOf(**file);
  RETURN_IF_ERROR(size);
  const auto dos = ReadHeader<DosHeader>(**file, 0);
  if (dos.Magic != DosHeader::Mz || dos.PeOffset >= *size) return Status::LoadError;

  const auto pe = ReadHeader<PeHeaders>(**file, dos.PeOffset);
  const bool runs = pe.Signature == PeHeaders::Pe && (pe.Magic == PeHeaders::Pe32 || pe.Magic == PeHeaders::Pe32Plus) &&
                    (pe.Machine == PeHeaders::X64 || pe.Machine == PeHeaders::ByteCode) &&
                    pe.Subsystem == PeHeaders::EfiApplication;
  return runs ? Status::Success : Status::Unsupported;
}

void StartFileSystems(DevicePath device) {
  if (const auto disk = LocateDevicePath(BlockIoProtocol::Id, device)) {
    ConnectRecursively(disk->Device);
    // Only a read makes the driver notice that the medium has changed.
    if (auto* blocks = ProtocolOf<BlockIoProtocol>(disk->Device)) ReadBlocks(*blocks, 0);
  } else if (!LocateDevicePath(SimpleFileSystemProtocol::Id, device)) {
    if (const auto nearest = LocateDevicePath(DevicePathNode::Id, device)) ConnectRecursively(nearest->Device);
  }
}

bool IsExcluded(Handle volume, DevicePath path) {
  void* marker = nullptr;
  return !PathHasUsbNode(path) && !IsError(Boot().HandleProtocol(volume, &BootFallbackExcludeProtocolGuid, &marker));
}

}  // namespace

Result<Handle> FindBootableChild(DevicePath device) {
  StartFileSystems(device);
  const auto volumes = LocateHandles(SimpleFileSystemProtocol::Id);
  RETURN_IF_ERROR(volumes);
  Status failure = Status::NotFound;
  for (Handle volume : *volumes) {
    const auto path = DevicePathOf(volume);
    if (!path || !path->StartsWith(device.NodeBytes()) || IsExcluded(volume, *path)) continue;
    const Status status = CheckDefaultLoader(volume);
    if (!IsError(status)) return volume;
    if (status == Status::OutOfResources) failure = status;
  }
  return Failure(failure);
}

}  // namespace vey
