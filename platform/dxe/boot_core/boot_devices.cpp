#include "platform/dxe/boot_core/boot_devices.h"

#include "dxe/boot_flow/lib/boot.h"
#include "dxe/boot_flow/lib/boot_order.h"
#include "dxe/boot_flow/lib/connect.h"
#include "dxe/boot_flow/lib/os_recovery.h"
#include "dxe/boot_flow/lib/refresh.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "dxe/include/boot_policy.h"

namespace vey::platform {
namespace {

struct DeviceState {
  DevicePath Hidden;
  bool Discovered;
};

// The boot core itself comes from a file system that is on no bus.
Status AllowRealDevices(const DevicePathNode* first, bool* allow) {
  const DevicePath path = DevicePath::Trusted(first);
  *allow = path.StartsWith(NodeKind::Acpi) && !BootState<DeviceState>().Hidden.StartsWith(path.NodeBytes());
  return Status::Success;
}

constexpr BootOptionFilterProtocol Filter = {AllowRealDevices};

// The boot flow only ever takes entries out of the list; putting them in is the platform's part.
void ListBootOptions() {
  const auto old = ReadVendorBootList(UefiBootOrder::Variable);
  VendorBootList list{.ListEnabled = old ? old->ListEnabled : u8{1}};
  LoadVendorBootLists(Reload::Yes);
  for (const BootLoadOption& option : GetBootOptions()) {
    const bool again = std::ranges::count(std::span(list.BootNumber).first(list.Count), option.OptionNumber) != 0;
    if (again || !option.IsForBooting() || list.Count == VendorBootList::Capacity) continue;
    list.BootNumber[list.Count] = *option.OptionNumber;
    list.EntryEnabled[list.Count] = !IsEntryDisabled(option);
    list.Position[list.Count] = list.Count + 1;
    ++list.Count;
  }
  if (!old || !CompareBuffer(BytesOf(*old), BytesOf(list)))
    WriteVariable(UefiBootOrder::Variable, VariableAttribute::All, BytesOf(list));
  LoadVendorBootLists(Reload::Yes);
}

}  // namespace

void HideFromBootOptions(Handle platformDisk) {
  BootState<DeviceState>().Hidden = DevicePathOf(platformDisk).value_or(DevicePath());
  InstallProtocol(Filter);
}

void DiscoverDevices() {
  if (std::exchange(BootState<DeviceState>().Discovered, true)) return;
  ConnectAll();
  InstallProtocol(FastBootOverrideGuid, nullptr);
  RefreshAllBootOptions();
  ListBootOptions();
  FindOsRecoveryTarget();
}

void BootInOrder() {
  LoadVendorBootLists(Reload::Yes);
  for (BootLoadOption& option : GetBootOptions()) {
    const bool switchedOff = IsNetworkOption(option) && !IsNetworkBootEnabled();
    if (option.BootNext || (option.IsActive() && option.IsForBooting() && !switchedOff)) BootFromOption(option);
  }
}

}  // namespace vey::platform
