#include "dxe/boot_flow/lib/applications.h"
#include "dxe/include/guids.h"
#include "dxe/include/startup_menu.h"
#include "platform/dxe/boot_core/volumes.h"

namespace vey::platform {

extern "C" Status BootCoreEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  Boot().SetWatchdogTimer(0, 0, 0, nullptr);
  RETURN_IF_ERROR(DispatchVolume(u"Firmware.fv"));
  StartFvApplication(MenuAppFileGuid, BytesOf(StartupMenuKey::ShowMenu));
  for (;;) Boot().Stall(1'000'000);
}

}  // namespace vey::platform
