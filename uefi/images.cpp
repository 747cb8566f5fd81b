#include "uefi/images.h"

#include "uefi/services.h"

namespace vey {

Result<PoolPath> FirmwareFilePath(Handle volume, const Guid& file) {
  return PoolPath::Join(
      {DevicePathOf(volume).value_or(DevicePath()).NodeBytes(), BytesOf(FirmwareFileNode{.File = file})});
}

Result<PoolPath> FindFirmwareFile(const Guid& file) {
  for (Handle handle : HandlesWith(FirmwareVolume2Protocol::Id)) {
    const auto* volume = ProtocolOf<FirmwareVolume2Protocol>(handle);
    usize size = 0;
    u8 type = 0;
    u32 attributes = 0;
    u32 authentication = 0;
    if (!IsError(volume->ReadFile(volume, &file, nullptr, &size, &type, &attributes, &authentication))) {
      return FirmwareFilePath(handle, file);
    }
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
