#include "dxe/boot_flow/lib/legacy_devices.h"

#include "dxe/boot_flow/lib/vendor_lists.h"
#include "uefi/block_io.h"
#include "uefi/cpu_io.h"
#include "uefi/pci_io.h"

namespace vey {
namespace {

constexpr usize MaxDescription = 60;
using Description = std::array<char16_t, MaxDescription + 1>;

const char* DeviceTypeName(BbsDeviceType type) {
  switch (type) {
    case BbsDeviceType::Floppy: return "Floppy";
    case BbsDeviceType::HardDisk: return "Harddisk";
    case BbsDeviceType::CdRom: return "CDROM";
    case BbsDeviceType::Pcmcia: return "PCMCIAe";
    case BbsDeviceType::Usb: return "USB";
    case BbsDeviceType::Network: return "Network";
    case BbsDeviceType::BootEntryVector: return "BEVe";
  }
  return "Unknown";
}

std::array<char, MaxDescription + 1> ReadLowMemoryString(u32 address) {
  std::array<char, MaxDescription + 1> text{};
  for (char& character : std::span(text).first(MaxDescription)) {
    character = PhysicalMemory::Read<u8>(address++);
    if (character == 0) break;
  }
  return text;
}

Description BuildLegacyDescription(const BbsEntry& entry) {
  const u32 maker = entry.Manufacturer.Address();
  const u32 product = entry.Description.Address();
  Description text{};
  if (maker == 0) {
    FormatInto(text, u"%s", {DeviceTypeName(entry.DeviceType)});
  } else if (product == 0 || product == maker) {
    FormatInto(text, u"%s", {ReadLowMemoryString(maker).data()});
  } else {
    FormatInto(text, u"%s: %s", {ReadLowMemoryString(maker).data(), ReadLowMemoryString(product).data()});
  }
  return text;
}

bool IsAtEntrysPort(DevicePath path, const BbsEntry& entry) {
  const SataNode* sata = FindSataNode(path);
  return sata != nullptr && entry.SataPort() == u32{sata->Port};
}

// The first device with this protocol on the entry's PCI function that the test accepts.
Result<Handle> FindOnFunction(const BbsEntry& entry, const Guid& protocol, auto accepts) {
  const auto devices = LocateHandles(protocol);
  RETURN_IF_ERROR(devices);
  for (Handle device : *devices) {
    const auto path = DevicePathOf(device);
    if (path && MatchPciLocation(*path, entry.Bus, entry.Device, entry.Function) && accepts(device, *path))
      return device;
  }
  return Failure(Status::InvalidParameter);
}

Result<Handle> FindDisk(const BbsEntry& entry, auto accepts) {
  return FindOnFunction(entry, BlockIoProtocol::Id, [&](Handle device, DevicePath path) {
    return !ProtocolOf<BlockIoProtocol>(device)->Media->LogicalPartition && accepts(device, path);
  });
}

Result<Handle> FindLegacyDevice(const BbsEntry& entry, u16 index) {
  if (BbsDiskControllers.Holds(index) && entry.SataPort()) {
    return FindDisk(entry, [&](Handle, DevicePath path) { return IsAtEntrysPort(path, entry); });
  }
  if (BbsDiskControllers.Holds(index) && entry.IsNvme()) {
    return FindDisk(entry, [](Handle, DevicePath path) { return FindNvmeNode(path) != nullptr; });
  }
  return FindOnFunction(entry, PciIoProtocol::Id, [](Handle, DevicePath) { return true; });
}

// The legacy BIOS knows no more of these devices than their controller; the node tells their kind.
ByteView KindNode(const BbsEntry& entry, u16 index) {
  static constexpr UsbNode AnyUsbPort{.ParentPort = 0xFF, .Interface = 0xFF};
  static constexpr Ipv4Node AnyAddress{};
  if (BbsUsbDevices.Holds(index)) return BytesOf(AnyUsbPort);
  if (BbsOptionRoms.Holds(index) && entry.DeviceType == BbsDeviceType::Network) return BytesOf(AnyAddress);
  return {};
}

bool IsUsbOpticalDrive(Handle device, DevicePath path) {
  constexpr u8 CdRomDevice = 5;
  constexpr u8 OpticalMemoryDevice = 7;
  auto* info = ProtocolOf<DiskInfoProtocol>(device);
  ScsiInquiryData data{};
  u32 size = sizeof(data);
  return PathHasUsbNode(path) && info != nullptr && !IsError(info->Inquiry(info, &data, &size)) &&
         (data.PeripheralType == CdRomDevice || data.PeripheralType == OpticalMemoryDevice);
}

struct [[gnu::packed]] ElToritoBootRecord {
  static constexpr u64 Lba = 17;
  u8 Type;
  std::array<char, 5> Standard;
  u8 Version;
  std::array<char, 64> BootSystem;
  u32 CatalogLba;
};
static_assert(offsetof(ElToritoBootRecord, CatalogLba) == 71);

struct ElToritoCatalog {
  static constexpr u8 ValidationEntry = 1;
  static constexpr u16 ValidKey = 0xAA55;
  static constexpr u8 Bootable = 0x88;
  u8 HeaderId;
  std::array<u8, 29> Validation;
  u16 Key;
  u8 BootIndicator;
};
static_assert(offsetof(ElToritoCatalog, BootIndicator) == 32);

bool HoldsBootableDisc(BlockIoProtocol& drive) {
  auto block = ReadBlocks(drive, ElToritoBootRecord::Lba);
  if (StatusOf(block) == Status::MediaChanged) block = ReadBlocks(drive, ElToritoBootRecord::Lba);
  const auto record = block ? ReadAt<ElToritoBootRecord>(*block) : std::nullopt;
  if (!record || UpToTerminator<char>(record->Standard) != "CD001" ||
      !UpToTerminator<char>(record->BootSystem).starts_with("EL TORITO SPECIFICATION")) {
    return false;
  }
  const auto catalog = ReadBlockAs<ElToritoCatalog>(drive, record->CatalogLba);
  return catalog && catalog->HeaderId == ElToritoCatalog::ValidationEntry &&
         catalog->Key == ElToritoCatalog::ValidKey && catalog->BootIndicator == ElToritoCatalog::Bootable;
}

}  // namespace

Result<BootLoadOption> BuildLegacyOption(const BbsEntry& entry, u16 index) {
  const auto device = FindLegacyDevice(entry, index);
  RETURN_IF_ERROR(device);

  const Description text = BuildLegacyDescription(entry);
  const Text description = text.data();
  std::array<u8, MaxDescription + 1> narrow{};
  std::ranges::copy(description, narrow.begin());
  const ByteView asciiDescription = ByteView(narrow).first(description.size() + 1);
  BbsNode node{.DeviceType = entry.DeviceType};
  node.Header.Length += asciiDescription.size();

  const auto path =
      PoolPath::Join({BytesOf(node), asciiDescription, DevicePathOf(*device)->NodeBytes(), KindNode(entry, index)});
  RETURN_IF_ERROR(path);
  return InitLoadOption(description, *path, BytesOf(index),
                        entry.DeviceType == BbsDeviceType::CdRom ? OptionClass::Removable : OptionClass::Fixed);
}

bool IsBootableCdInDrive(const BbsEntry& entry, DriveBus bus) {
  const auto drive = FindDisk(entry, [&](Handle device, DevicePath path) {
    if (bus == DriveBus::Usb) return IsUsbOpticalDrive(device, path);
    return (!entry.SataPort() || IsAtEntrysPort(path, entry)) && ProtocolOf<BlockIoProtocol>(device)->Media->Removable;
  });
  return drive && HoldsBootableDisc(*ProtocolOf<BlockIoProtocol>(*drive));
}

}  // namespace vey
