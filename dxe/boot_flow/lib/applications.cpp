#include "dxe/boot_flow/lib/applications.h"

#include "uefi/services.h"

namespace vey {
namespace {

Result<Handle> LoadFrom(const Result<PoolPath>& path) {
  RETURN_IF_ERROR(path);
  return LoadImage(*path, /*bootPolicy=*/true);
}

}  // namespace

Handle FindVolumeWith(const Guid& file) {
  const auto* self = ProtocolOf<LoadedImageProtocol>(ThisImage.Image);
  if (self != nullptr && VolumeHoldsFile(self->Device, file)) return self->Device;
  for (Handle volume : HandlesWith(FirmwareVolume2Protocol::Id)) {
    if (VolumeHoldsFile(volume, file)) return volume;
  }
  return nullptr;
}

Result<Handle> LoadFvApplication(const Guid& file) {
  const auto* self = ProtocolOf<LoadedImageProtocol>(ThisImage.Image);
  if (self != nullptr) {
    if (const auto image = LoadFrom(FirmwareFilePath(self->Device, file))) return image;
  }
  return LoadFrom(FindFirmwareFile(file));
}

Status StartFvApplication(const Guid& file, ByteView loadOptions) {
  const auto options = PoolBytes::CopyOf(loadOptions);
  RETURN_IF_ERROR(options);
  const auto image = LoadFvApplication(file);
  RETURN_IF_ERROR(image);

  if (auto* loaded = ProtocolOf<LoadedImageProtocol>(*image); loaded != nullptr && !options->empty()) {
    loaded->LoadOptions = options->data();
    loaded->LoadOptionsSize = options->size();
  }
  return Boot().StartImage(*image, nullptr, nullptr);
}

}  // namespace vey
