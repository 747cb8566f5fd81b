#include "sim/uefi/firmware.h"

namespace sim {

using namespace vey;

namespace {

ImageLoader& Self() { return Firmware::Get().Images; }

Bytes PathBytes(std::initializer_list<ByteView> nodes) {
  Bytes bytes;
  for (const ByteView run : nodes) bytes.insert(bytes.end(), run.begin(), run.end());
  std::ranges::copy(BytesOf(EndNode{}), std::back_inserter(bytes));
  return bytes;
}

}  // namespace

void ImageLoader::Bind(BootServices& services) {
  services.LoadImage = [](bool, Handle, const DevicePathNode* path, const void*, usize, Handle* image) {
    return Self().Load(DevicePath::Trusted(path), image);
  };
  services.StartImage = [](Handle image, usize*, char16_t**) { return Self().Run(image); };
  services.UnloadImage = [](Handle image) {
    ++Self().Unloaded;
    return Boot().UninstallProtocolInterface(image, &LoadedImageProtocol::Id, ProtocolOf<LoadedImageProtocol>(image));
  };
}

Handle ImageLoader::VolumeHandle(usize index) {
  if (volumes_.contains(index)) return volumes_[index].Handle;
  Volume& volume = volumes_[index];
  volume.ReadFile = [](auto self, const Guid* file, void**, usize*, u8*, u32*, u32*) {
    return static_cast<const Volume*>(self)->Files.contains(*file) ? Status::Success : Status::NotFound;
  };
  volume.ReadSection = [](auto self, const Guid* file, SectionType type, usize instance, void** buffer, usize* size,
                          u32*) -> Status {
    const auto& files = static_cast<const Volume*>(self)->Files;
    if (!files.contains(*file) || instance >= files.at(*file).count(type)) return Status::NotFound;
    auto copy = PoolBytes::CopyOf(std::next(files.at(*file).lower_bound(type), instance)->second);
    RETURN_IF_ERROR(copy);
    *size = copy->size();
    *buffer = copy->Release();
    return Status::Success;
  };
  const Bytes path = PathBytes({BytesOf(HardwareVendorNode{.Vendor = {static_cast<u32>(index)}})});
  volume.Handle = Firmware::Get().Handles.AddDevice(*DevicePath::Parse(path));
  return *InstallProtocol<FirmwareVolume2Protocol>(volume, volume.Handle);
}

void ImageLoader::AddRawSection(const Guid& file, SectionType type, ByteView contents, usize volume) {
  VolumeHandle(volume);
  volumes_[volume].Files[file].emplace(type, ToBytes(contents));
}

void ImageLoader::AddFirmwareFile(const Guid& file, Program program, usize volume) {
  AddRawSection(file, SectionType::Pe32, BytesOf(file), volume);
  const Bytes path =
      PathBytes({DevicePathOf(VolumeHandle(volume))->NodeBytes(), BytesOf(FirmwareFileNode{.File = file})});
  files_[path] = {std::move(program), Status::Success};
}

void ImageLoader::AddImage(DevicePath path, Program program, Status loadStatus) {
  files_[ToBytes(path.Bytes())] = {std::move(program), loadStatus};
}

Handle ImageLoader::NewImage(Handle device, Program program) {
  Image& image = images_.emplace_back();
  image.Parent = ThisImage.Image;
  image.System = ThisImage.System;
  image.Device = device;
  image.Entry = std::move(program);
  return *InstallProtocol<LoadedImageProtocol>(image);
}

Status ImageLoader::Load(DevicePath path, Handle* image) {
  const auto file = files_.find(ToBytes(path.Bytes()));
  if (file == files_.end()) return Status::NotFound;
  const auto& [program, status] = file->second;
  if (status != Status::SecurityViolation) RETURN_IF_ERROR(status);

  Handle device = nullptr;
  const DevicePathNode* rest = path.Get();
  Boot().LocateDevicePath(&DevicePathNode::Id, &rest, &device);
  *image = NewImage(device, program);
  images_.back().Path = file->first;
  return status;
}

Status ImageLoader::Run(Handle handle) {
  const auto* image = static_cast<Image*>(ProtocolOf<LoadedImageProtocol>(handle));
  if (image == nullptr) return Status::InvalidParameter;
  Started.push_back({image->Path, ToBytes({static_cast<u8*>(image->LoadOptions), image->LoadOptionsSize})});
  // On the host all images share one ThisImage.
  const Environment caller = ThisImage;
  const Status status = image->Entry ? image->Entry(handle, caller.System) : Status::Success;
  ThisImage = caller;
  return status;
}

}  // namespace sim
