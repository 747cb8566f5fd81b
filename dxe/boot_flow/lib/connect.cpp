#include "dxe/boot_flow/lib/connect.h"

#include "uefi/pci_io.h"
#include "uefi/services.h"

namespace vey {
namespace {

// Whether that started a driver.
bool DispatchDrivers() {
  const auto* services = FindConfigurationTable<DxeServices>();
  return services != nullptr && !IsError(services->Dispatch());
}

bool IsUsbHostController(Handle device) {
  const auto code = ProtocolOf<PciIoProtocol>(device)->ClassCode();
  return code && code->BaseClass == PciClassCode::SerialBus && code->SubClass == PciClassCode::UsbSubClass;
}

}  // namespace

Status ConnectDevicePath(DevicePath path) {
  const bool mayDispatch = CurrentTpl() == Tpl::Application;
  for (Handle previous = nullptr;;) {
    const auto found = LocateDevicePath(DevicePathNode::Id, path);
    RETURN_IF_ERROR(found);
    const auto [device, rest] = *found;
    // The last round brought us no further; a driver that has not run yet may.
    if (device == previous && !(mayDispatch && DispatchDrivers())) return Status::NotFound;
    previous = device;
    Boot().ConnectController(device, nullptr, rest.IsEmpty() ? nullptr : rest.Get(), /*recursive=*/false);
    if (rest.IsEmpty()) return Status::Success;
  }
}

Status ConnectRecursively(Handle device) {
  return Boot().ConnectController(device, nullptr, nullptr, /*recursive=*/true);
}

Status ConnectAll() {
  const PoolArray<Handle> devices = AllHandles();
  if (devices.empty()) return Status::OutOfResources;
  for (Handle device : devices) ConnectRecursively(device);
  DispatchDrivers();
  return Status::Success;
}

Status ConnectUsbShortForm(DevicePath path) {
  if (!path.StartsWith(NodeKind::UsbClass) && !path.StartsWith(NodeKind::UsbWwid)) return Status::InvalidParameter;
  Status status = Status::NotFound;
  for (Handle device : HandlesWith(PciIoProtocol::Id)) {
    if (!IsUsbHostController(device)) continue;
    if (!IsError(Boot().ConnectController(device, nullptr, path.Get(), /*recursive=*/false))) status = Status::Success;
  }
  return status;
}

Status ConnectUsbHostControllers() {
  Status status = Status::NotFound;
  for (Handle device : HandlesWith(PciIoProtocol::Id)) {
    if (IsUsbHostController(device)) status = ConnectRecursively(device);
  }
  return status;
}

}  // namespace vey
