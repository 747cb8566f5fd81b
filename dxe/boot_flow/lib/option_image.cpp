#include "dxe/boot_flow/lib/option_image.h"

#include <limits>

#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/connect.h"
#include "dxe/boot_flow/lib/default_loader.h"
#include "dxe/boot_flow/lib/partition_paths.h"
#include "uefi/device_nodes.h"
#include "uefi/file_system.h"
#include "uefi/services.h"
#include "uefi/usb_io.h"

namespace vey {
namespace {

// The text after a node's fixed part, which may be unaligned and may lack its terminator.
PoolString TextOf(ByteView bytes) {
  const usize length = bytes.size() / sizeof(char16_t);
  PoolString text = PoolString::Allocate(length);
  if (text) std::copy_n(bytes.data(), length * sizeof(char16_t), reinterpret_cast<u8*>(text.Get()));
  return text;
}

// A name may be spread over several nodes, a folder or more in each.
Result<PoolString> FileNameOf(DevicePath nodes) {
  PoolString name;
  for (const DevicePathNode& node : nodes) {
    const auto* file = node.As<FileNode>();
    if (file == nullptr) return Failure(Status::NotFound);
    const PoolString part = TextOf(file->Rest());
    const bool separate = name && !name.View().ends_with(u'\\') && !part.View().starts_with(u'\\');
    name = Format(separate ? u"%s\\%s" : u"%s%s", name, part);
    if (!part || !name) return Failure(Status::OutOfResources);
  }
  if (!name) return Failure(Status::NotFound);
  return name;
}

Result<PoolBytes> ReadFromLoadFile(const DeviceOnPath& source) {
  auto* loader = ProtocolOf<LoadFileProtocol>(source.Device);
  usize size = 0;
  if (loader->LoadFile(loader, source.Rest.Get(), /*bootPolicy=*/true, &size, nullptr) != Status::BufferTooSmall) {
    return Failure(Status::NotFound);
  }
  auto contents = PoolBytes::Allocate(size);
  RETURN_IF_ERROR(contents);
  RETURN_IF_ERROR(loader->LoadFile(loader, source.Rest.Get(), /*bootPolicy=*/true, &size, contents->data()));
  contents->Shrink(size);
  return contents;
}

Result<PoolBytes> ReadFileByPath(DevicePath path) {
  if (const auto volume = LocateDevicePath(FirmwareVolume2Protocol::Id, path)) {
    if (const auto* node = volume->Rest.First<FirmwareFileNode>()) {
      return ReadFirmwareSection(volume->Device, node->File, SectionType::Pe32);
    }
  }
  if (const auto volume = LocateDevicePath(SimpleFileSystemProtocol::Id, path)) {
    const auto name = FileNameOf(volume->Rest);
    RETURN_IF_ERROR(name);
    return ReadFile(volume->Device, name->Get());
  }
  const auto source = LocateDevicePath(LoadFileProtocol::Id, path);
  RETURN_IF_ERROR(source);
  return ReadFromLoadFile(*source);
}

Result<OptionImage> ReadImage(Result<PoolPath> path) {
  RETURN_IF_ERROR(path);
  auto contents = ReadFileByPath(*path);
  RETURN_IF_ERROR(contents);
  if (contents->empty()) return Failure(Status::NotFound);
  return OptionImage{std::move(*path), std::move(*contents)};
}

// A volume's address may change from one firmware build to the next, while the file's GUID stays.
Result<PoolPath> AdjustFvFilePath(DevicePath path) {
  const auto* node = path.StartsWith(NodeKind::MemoryMapped) ? path.Get()->Next()->As<FirmwareFileNode>() : nullptr;
  if (node == nullptr || !DevicePath::After(node->Header).IsEmpty()) return PoolPath::CopyOf(path);

  const auto named = LocateDevicePath(FirmwareVolume2Protocol::Id, path);
  const Handle volume = named ? named->Device : FindVolumeWith(node->File);
  if (volume == nullptr || !VolumeHoldsFile(volume, node->File)) return Failure(Status::NotFound);
  return FirmwareFilePath(volume, node->File);
}

Result<OptionImage> ReadImageOrDefaultLoader(Result<PoolPath> path) {
  RETURN_IF_ERROR(path);
  auto image = ReadImage(PoolPath::CopyOf(*path));
  if (image || image.error() == Status::OutOfResources) return image;
  const auto volume = FindBootableChild(*path);
  RETURN_IF_ERROR(volume);
  return ReadImage(FilePathOn(*volume, DefaultLoaderName));
}

template <typename T>
bool MatchesOrAny(T wanted, T actual) {
  return wanted == std::numeric_limits<T>::max() || wanted == actual;
}

bool IsOfClass(UsbIoProtocol& usb, const UsbClassNode& node) {
  const auto device = usb.Device();
  if (!device || !MatchesOrAny(node.VendorId, device->VendorId) || !MatchesOrAny(node.ProductId, device->ProductId)) {
    return false;
  }
  UsbClassCode code = device->Code;
  if (code.Class == 0) {
    const auto interface = usb.Interface();
    if (!interface) return false;
    code = interface->Code;
  }
  return MatchesOrAny(node.Class, code.Class) && MatchesOrAny(node.SubClass, code.SubClass) &&
         MatchesOrAny(node.Protocol, code.Protocol);
}

bool HasWwid(UsbIoProtocol& usb, const UsbWwidNode& node) {
  const auto device = usb.Device();
  if (!device || device->VendorId != node.VendorId || device->ProductId != node.ProductId) return false;
  const auto interface = usb.Interface();
  if (!interface || interface->Number != node.Interface || device->SerialNumberString == 0) return false;

  u16* languages = nullptr;
  u16 size = 0;
  if (IsError(usb.GetSupportedLanguages(&usb, &languages, &size)) || size < sizeof(u16)) return false;
  const auto serial = usb.String(languages[0], device->SerialNumberString);
  const PoolString wanted = TextOf(node.Rest());
  return serial && wanted && serial->View().ends_with(wanted.View());
}

bool IsDescribedBy(UsbIoProtocol& usb, const DevicePathNode& node) {
  if (const auto* byClass = node.As<UsbClassNode>()) return IsOfClass(usb, *byClass);
  const auto* byWwid = node.As<UsbWwidNode>();
  return byWwid != nullptr && HasWwid(usb, *byWwid);
}

const DevicePathNode* FindUsbShortForm(DevicePath path) {
  for (const DevicePathNode& node : path) {
    if (node.Kind == NodeKind::UsbClass || node.Kind == NodeKind::UsbWwid) return &node;
  }
  return nullptr;
}

Result<OptionImage> ReadFromMatchingUsbDevice(DevicePath path, const DevicePathNode& shortForm) {
  for (Handle device : HandlesWith(UsbIoProtocol::Id)) {
    const auto own = DevicePathOf(device);
    auto* usb = ProtocolOf<UsbIoProtocol>(device);
    if (!own || usb == nullptr || !own->StartsWith(path.Before(shortForm)) || !IsDescribedBy(*usb, shortForm)) continue;

    auto full = PoolPath::Join({own->NodeBytes(), DevicePath::After(shortForm).NodeBytes()});
    RETURN_IF_ERROR(full);
    ConnectDevicePath(*full);
    if (auto image = ReadImageOrDefaultLoader(std::move(full))) return image;
  }
  return Failure(Status::NotFound);
}

}  // namespace

Result<OptionImage> GetLoadOptionImage(DevicePath path) {
  ConnectDevicePath(path);
  if (IsShortFormPartitionPath(path)) return ReadImageOrDefaultLoader(ExpandPartitionPath(path));

  if (const DevicePathNode* shortForm = FindUsbShortForm(path)) {
    if (auto image = ReadFromMatchingUsbDevice(path, *shortForm)) return image;
    ConnectUsbShortForm(DevicePath::Trusted(shortForm));
    return ReadFromMatchingUsbDevice(path, *shortForm);
  }
  return ReadImageOrDefaultLoader(AdjustFvFilePath(path));
}

}  // namespace vey
