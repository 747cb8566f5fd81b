#include "uefi/images.h"

#include "uefi/services.h"

namespace vey {

ByteView OwnLoadOptions() {
  const auto* self = ProtocolOf<LoadedImageProtocol>(ThisImage.Image);
  if (self == nullptr || self->LoadOptions == nullptr) return {};
  return {static_cast<const u8*>(self->LoadOptions), self->LoadOptionsSize};
}

bool VolumeHoldsFile(Handle volume, const Guid& file) {
  const auto* files = ProtocolOf<FirmwareVolume2Protocol>(volume);
  usize size = 0;
  u8 type = 0;
  u32 attributes = 0;
  u32 authentication = 0;
  return files != nullptr &&
         !IsError(files->ReadFile(files, &file, nullptr, &size, &type, &attributes, &authentication));
}

Result<PoolBytes> ReadFirmwareSection(Handle volume, const Guid& file, SectionType type) {
  const auto* files = ProtocolOf<FirmwareVolume2Protocol>(volume);
  if (files == nullptr) return Failure(Status::NotFound);
  void* buffer = nullptr;
  usize size = 0;
  u32 authentication = 0;
  RETURN_IF_ERROR(files->ReadSection(files, &file, type, 0, &buffer, &size, &authentication));
  return PoolBytes::Adopt(static_cast<u8*>(buffer), size);
}

Result<PoolPath> FirmwareFilePath(Handle volume, const Guid& file) {
  return PoolPath::Join(
      {DevicePathOf(volume).value_or(DevicePath()).NodeBytes(), BytesOf(FirmwareFileNode{.File = file})});
}

Result<PoolPath> FindFirmwareFile(const Guid& file) {
  for (Handle volume : HandlesWith(FirmwareVolume2Protocol::Id)) {
    if (VolumeHoldsFile(volume, file)) return FirmwareFilePath(volume, file);
  }
  return Failure(Status::NotFound);
}

Result<Handle> LoadImage(DevicePath path, bool bootPolicy, ByteView source) {
  Handle image = nullptr;
  const Status status = Boot().LoadImage(bootPolicy, ThisImage.Image, path.Get(), source.data(), source.size(), &image);
  if (status == Status::SecurityViolation && image != nullptr) Boot().UnloadImage(image);
  RETURN_IF_ERROR(status);
  return image;
}

}  // namespace vey
