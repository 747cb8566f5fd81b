#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/include/guids.h"
#include "strings/startup_menu_strings.h"
#include "uefi/console.h"

namespace vey {

extern "C" Status MenuMain(Handle image, SystemTable* system) {
  EnterImage(image, system);
  const auto strings = AddPackageList(MenuAppFileGuid, nullptr, {StartupMenuStrings});
  if (!strings) return Status::Success;
  if (const PoolString title = GetModuleString(MenuAppFileGuid, StartupMenuStringsId::Title)) {
    system->ConOut->OutputString(system->ConOut, title.Get());
  }
  RemovePackageList(*strings);
  return Status::Success;
}

}  // namespace vey
