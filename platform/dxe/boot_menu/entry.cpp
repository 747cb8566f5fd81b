// The reference platform's boot menu: F9 offers every boot option, F12 those of the network.
#include "dxe/boot_flow/lib/boot.h"
#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/dialog_lists.h"
#include "dxe/boot_flow/lib/user_interface.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "dxe/include/startup_menu.h"
#include "platform/dxe/platform_text.h"
#include "uefi/images.h"
#include "uefi/services.h"

namespace vey::platform {

extern "C" Status BootMenuAppEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  const bool networkOnly = ReadAt<u8>(OwnLoadOptions()) == BootMenuNetworkOption;
  const PoolString title = Say(networkOnly ? Says::ChooseNetwork : Says::ChooseBootDevice);

  const BootOptionList options = GetBootOptions();
  DialogList<MenuItem, VendorBootList::Capacity> items;
  for (usize index = 0; index < options.size(); ++index) {
    const BootLoadOption& option = options[index];
    if (!option.IsForBooting() || !IsBootOptionAllowed(option) || (networkOnly && !IsNetworkOption(option))) continue;
    items.Add(PoolString::CopyOf(option.Description.View()), {.Value = index});
  }
  if (items.Count() == 0) {
    ShowMessageBox(title.Get(), std::array{Say(Says::NothingToBoot).Get()});
    return Status::NotFound;
  }

  const auto popup = LocateProtocol<PopupMenuProtocol>();
  RETURN_IF_ERROR(popup);
  u64 chosen = 0;
  RETURN_IF_ERROR((*popup)->ShowListDialog(title.Get(), 0, nullptr, items.Get(), true, true, 0, &chosen, false, false));
  BootLoadOption& option = options[chosen];
  BootFromOption(option);
  if (IsError(option.Status)) ShowMessageBox(option.Description.Get(), std::array{Say(Says::NotBooted).Get()});
  return option.Status;
}

}  // namespace vey::platform
