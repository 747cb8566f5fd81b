#include "uefi/file_system.h"

#include "uefi/services.h"

namespace vey {

Handle FirstFileSystemUnder(DevicePath device) {
  for (Handle volume : HandlesWith(SimpleFileSystemProtocol::Id)) {
    if (const auto path = DevicePathOf(volume); path && path->StartsWith(device.NodeBytes())) return volume;
  }
  return nullptr;
}

Result<File> OpenVolumeRoot(Handle volume) {
  auto* fileSystem = ProtocolOf<SimpleFileSystemProtocol>(volume);
  if (fileSystem == nullptr) return Failure(Status::Unsupported);
  FileProtocol* root = nullptr;
  RETURN_IF_ERROR(fileSystem->OpenVolume(fileSystem, &root));
  return File(root);
}

Result<File> OpenFile(Handle volume, const char16_t* path) {
  const auto root = OpenVolumeRoot(volume);
  RETURN_IF_ERROR(root);
  FileProtocol* opened = nullptr;
  RETURN_IF_ERROR((*root)->Open(root->get(), &opened, path, FileProtocol::ModeRead, 0));
  return File(opened);
}

Result<PoolBytes> ReadFile(Handle volume, const char16_t* path) {
  const auto opened = OpenFile(volume, path);
  RETURN_IF_ERROR(opened);
  FileProtocol* file = opened->get();
  u64 length = 0;
  RETURN_IF_ERROR(file->SetPosition(file, FileProtocol::EndOfFile));
  RETURN_IF_ERROR(file->GetPosition(file, &length));
  RETURN_IF_ERROR(file->SetPosition(file, 0));

  auto contents = PoolBytes::Allocate(length);
  RETURN_IF_ERROR(contents);
  usize size = contents->size();
  RETURN_IF_ERROR(file->Read(file, &size, contents->data()));
  contents->Shrink(size);
  return contents;
}

}  // namespace vey
