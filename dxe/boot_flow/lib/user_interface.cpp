#include "dxe/boot_flow/lib/user_interface.h"

#include "dxe/include/dialogs.h"
#include "dxe/include/guids.h"
#include "uefi/services.h"

namespace vey {

PoolString GetModuleString(const Guid& packageList, StringId id) {
  const HiiHandle list = FindPackageList(packageList);
  return list != nullptr ? GetStringWithFallback(list, id) : PoolString{};
}

void ClaimConsole() {
  if (const auto* console = FindProtocol<ConsoleClaimProtocol>()) console->Claim(&BootFlowPackageListGuid);
}

void ReleaseConsole() {
  if (const auto* console = FindProtocol<ConsoleClaimProtocol>()) console->Release(&BootFlowPackageListGuid);
}

}  // namespace vey
