#include "platform/dxe/boot_core/volumes.h"

#include "uefi/file_system.h"
#include "uefi/images.h"
#include "uefi/services.h"

namespace vey::platform {

Status DispatchVolume(const char16_t* file) {
  auto volume = ReadFile(ProtocolOf<LoadedImageProtocol>(ThisImage.Image)->Device, file);
  RETURN_IF_ERROR(volume);
  const auto* services = FindConfigurationTable<DxeServices>();
  const usize size = volume->size();
  Handle handle = nullptr;
  RETURN_IF_ERROR(services->ProcessFirmwareVolume(volume->Release(), size, &handle));
  services->Dispatch();
  return Status::Success;
}

}  // namespace vey::platform
