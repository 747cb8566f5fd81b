#include "dxe/boot_flow/lib/descriptions.h"

#include "dxe/include/boot_policy.h"
#include "uefi/block_io.h"
#include "uefi/component_name.h"
#include "uefi/device_nodes.h"
#include "uefi/pci_io.h"

namespace vey {
namespace {

// A handler that has nothing to say about a device.
constexpr auto NoDescription = Failure(Status::NotFound);

// Devices pad their names with spaces.
Result<PoolString> Cleaned(PoolString text) {
  if (!text) return Failure(Status::OutOfResources);
  char16_t* kept = text.Get();
  for (const char16_t character : text.View()) {
    if (character != u' ' || (kept != text.Get() && kept[-1] != u' ')) *kept++ = character;
  }
  *kept = 0;
  return text;
}

Text Trimmed(Text text, usize maxLength) {
  if (text.size() > maxLength) text.remove_suffix(text.size() - maxLength);
  while (text.ends_with(u' ')) text.remove_suffix(1);
  return text;
}

const char16_t* AskDriversForName(Handle controller, Handle child) {
  for (Handle driver : HandlesWith(ComponentName2Protocol::Id)) {
    auto* names = ProtocolOf<ComponentName2Protocol>(driver);
    const char16_t* name = nullptr;
    if (!IsError(names->GetControllerName(names, controller, child, names->SupportedLanguages, &name))) return name;
  }
  return nullptr;
}

// Only the driver that manages a device answers for it: as the child of a PCI device, or as a controller of its own.
const char16_t* ControllerName(Handle device) {
  const auto parent = LocateDevicePath(PciIoProtocol::Id, DevicePathOf(device).value_or(DevicePath()));
  const char16_t* name = parent && parent->Device != device ? AskDriversForName(parent->Device, device) : nullptr;
  return name != nullptr ? name : AskDriversForName(device, nullptr);
}

Result<PoolString> DescribeByUsbStrings(Handle device) {
  constexpr u16 English = 0x0409;
  auto* usb = ProtocolOf<UsbIoProtocol>(device);
  if (usb == nullptr) return NoDescription;
  const auto descriptor = usb->Device();
  RETURN_IF_ERROR(descriptor);

  PoolString joined;
  for (const u8 index : {descriptor->ManufacturerString, descriptor->ProductString, descriptor->SerialNumberString}) {
    const auto part = usb->String(English, index);
    if (StatusOf(part) == Status::OutOfResources) return Failure(Status::OutOfResources);
    if (!part) continue;
    joined = Format(u"%s %s", joined, *part);
    if (!joined) return Failure(Status::OutOfResources);
  }
  return joined ? Cleaned(std::move(joined)) : NoDescription;
}

Result<PoolString> DescribeAtaDisk(DiskInfoProtocol& info) {
  AtaIdentifyData data{};
  u32 size = sizeof(data);
  RETURN_IF_ERROR(info.Identify(&info, &data, &size));
  for (usize at = 0; at < data.Model.size(); at += 2) std::swap(data.Model[at], data.Model[at + 1]);
  return Cleaned(Format(u"%s", UpToTerminator<char>(data.Model)));
}

Result<PoolString> DescribeScsiDisk(DiskInfoProtocol& info) {
  struct : ScsiInquiryData {
    std::array<u8, 60> VendorSpecific;
  } data{};
  u32 size = sizeof(data);
  RETURN_IF_ERROR(info.Inquiry(&info, &data, &size));
  return Cleaned(Format(u"%s %s", UpToTerminator<char>(data.Vendor), UpToTerminator<char>(data.Product)));
}

// The driver's name starts with the serial number; people know their disk by its model.
Result<PoolString> DescribeNvmeDisk(Handle device) {
  constexpr usize ModelLength = 39;
  constexpr usize SerialLength = 19;
  const char16_t* given = ControllerName(device);
  const Text name = given != nullptr ? given : u"";
  const auto dash = std::ranges::find(name, u'-');
  if (dash == name.end()) return NoDescription;
  return Allocated(Format(u"%s-%s", Trimmed(Text(dash + 1, name.end()), ModelLength), Trimmed(name, SerialLength)));
}

Result<PoolString> DescribeByDiskInfo(Handle device) {
  auto* info = ProtocolOf<DiskInfoProtocol>(device);
  if (info == nullptr) return NoDescription;
  if (info->Interface == info->Ide || info->Interface == info->Ahci) return DescribeAtaDisk(*info);
  if (info->Interface == info->Scsi) return DescribeScsiDisk(*info);
  return info->Interface == info->Nvme ? DescribeNvmeDisk(device) : NoDescription;
}

Result<PoolString> DescribeByProtocol(Handle device) {
  const auto* given = ProtocolOf<BootDescriptionProtocol>(device);
  return given != nullptr ? Allocated(PoolString::CopyOf(&given->FirstCharacter)) : NoDescription;
}

bool OnlyLogicalUnitsFollow(const DevicePathNode& node) {
  for (const DevicePathNode& next : DevicePath::After(node)) {
    if (next.Kind != NodeKind::LogicalUnit) return false;
  }
  return true;
}

Text GenericDescription(Handle device) {
  constexpr u32 FloppyId = PnpId(0x0604);
  constexpr Text Miscellaneous = u"Misc Device";
  const auto* disk = ProtocolOf<BlockIoProtocol>(device);
  const bool removable = disk != nullptr && disk->Media->Removable;

  // A network adapter offers HTTP over IPv4 and over IPv6 on one path but for the node before the URI.
  NodeKind lastIp = NodeKind::End;
  for (const DevicePathNode& node : DevicePathOf(device).value_or(DevicePath())) {
    if (node.Kind == NodeKind::Ipv4 || node.Kind == NodeKind::Ipv6) lastIp = node.Kind;
    if (const auto* acpi = node.As<AcpiNode>(); acpi != nullptr && acpi->Hid == FloppyId) return u"Floppy";
    if (node.Kind == NodeKind::Controller) return removable ? u"Removable Disk" : u"Hard Drive";
    if (!node.IsMessaging() || !OnlyLogicalUnitsFollow(node)) continue;
    switch (node.Kind) {
      case NodeKind::Atapi:
      case NodeKind::Sata: return removable ? u"DVD/CDROM" : u"Hard Drive";
      case NodeKind::Scsi: return u"SCSI Device";
      case NodeKind::Usb: return u"USB Device";
      case NodeKind::Ipv4: return u"IPV4 Network";
      case NodeKind::Ipv6: return u"IPV6 Network";
      case NodeKind::Uri:
        return lastIp == NodeKind::Ipv4 ? u"Http (IPV4)" : lastIp == NodeKind::Ipv6 ? u"Http (IPV6)" : u"Http";
      default: return Miscellaneous;
    }
  }
  return Miscellaneous;
}

}  // namespace

Result<PoolString> DescribeBlockDevice(Handle device) {
  for (const auto handler : {DescribeByUsbStrings, DescribeByDiskInfo, DescribeByProtocol}) {
    auto description = handler(device);
    if (description || description.error() == Status::OutOfResources) return description;
  }
  return Allocated(PoolString::CopyOf(GenericDescription(device)));
}

Result<PoolString> DescribeLoadFileDevice(Handle device) {
  const char16_t* name = ControllerName(device);
  return Allocated(Format(name != nullptr ? u"%s - %s" : u"%s", GenericDescription(device), name));
}

}  // namespace vey
