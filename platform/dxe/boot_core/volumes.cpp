#include "platform/dxe/boot_core/volumes.h"

#include "dxe/boot_flow/lib/connect.h"
#include "uefi/file_system.h"
#include "uefi/pci_io.h"
#include "uefi/services.h"

namespace vey::platform {

Handle FindPlatformDisk() {
  constexpr PciIds VirtioDisk{0x1AF4, 0x1001};
  for (Handle device : HandlesWith(PciIoProtocol::Id)) {
    if (ProtocolOf<PciIoProtocol>(device)->Ids() != VirtioDisk) continue;
    ConnectRecursively(device);
    return FirstFileSystemUnder(*DevicePathOf(device));
  }
  return nullptr;
}

Status DispatchVolume(Handle disk, const char16_t* file) {
  auto volume = ReadFile(disk, file);
  RETURN_IF_ERROR(volume);
  const auto* services = FindConfigurationTable<DxeServices>();
  const usize size = volume->size();
  Handle handle = nullptr;
  RETURN_IF_ERROR(services->ProcessFirmwareVolume(volume->Release(), size, &handle));
  services->Dispatch();
  return Status::Success;
}

}  // namespace vey::platform
