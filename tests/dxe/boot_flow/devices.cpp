#include "tests/dxe/boot_flow/devices.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace vey::test {
namespace {

sim::Firmware& Machine() { return sim::Firmware::Get(); }

struct OpenedFile : FileProtocol {
  OpenedFile(Volume* volume, const Bytes* contents);

  Volume* Owner;
  const Bytes* Contents;
  u64 Position = 0;
};

OpenedFile& Opened(FileProtocol* file) { return *static_cast<OpenedFile*>(file); }

// They come from the pool, so that one left open shows as a leak.
Status OpenIn(Volume* volume, const Bytes* contents, FileProtocol** file) {
  void* room = nullptr;
  RETURN_IF_ERROR(AllocateZeroIfNull(room, sizeof(OpenedFile)));
  *file = new (room) OpenedFile(volume, contents);
  return Status::Success;
}

OpenedFile::OpenedFile(Volume* volume, const Bytes* contents) : FileProtocol{}, Owner(volume), Contents(contents) {
  Open = [](FileProtocol* self, FileProtocol** file, const char16_t* name, u64, u64) {
    auto& files = Opened(self).Owner->Files;
    return files.contains(name) ? OpenIn(Opened(self).Owner, &files[name], file) : Status::NotFound;
  };
  Close = [](FileProtocol* self) { return Boot().FreePool(self); };
  Read = [](FileProtocol* self, usize* size, void* buffer) {
    const ByteView rest = ByteView(*Opened(self).Contents).subspan(Opened(self).Position);
    *size = std::min(*size, rest.size());
    std::copy_n(rest.data(), *size, static_cast<u8*>(buffer));
    return Status::Success;
  };
  GetPosition = [](FileProtocol* self, u64* position) { return *position = Opened(self).Position, Status::Success; };
  SetPosition = [](FileProtocol* self, u64 position) {
    return Opened(self).Position = std::min<u64>(position, Opened(self).Contents->size()), Status::Success;
  };
  // As if the name were a long one.
  GetInfo = [](FileProtocol* self, const Guid*, usize* size, void* buffer) {
    if (std::exchange(*size, 300) < 300) return Status::BufferTooSmall;
    *static_cast<FileInfo*>(buffer) = {300, Opened(self).Contents->size()};
    return Status::Success;
  };
}

}  // namespace

Path Path::Then(ByteView nodes) const {
  Path longer = *this;
  longer.Data.insert(longer.Data.end() - sizeof(EndNode), nodes.begin(), nodes.end());
  return longer;
}

Path Path::File(Text name) const {
  const DevicePathNode header{NodeKind::File, static_cast<u16>(6 + 2 * name.size())};
  return (*this / header).Then(ElementBytes(name)) / u'\0';
}

HardDriveNode GptPartition(u32 id) {
  return {.PartitionNumber = 1,
          .Signature = {id},
          .TableType = HardDriveNode::Scheme::Gpt,
          .SignatureType = HardDriveNode::Scheme::Gpt};
}

HardDriveNode MbrPartition(u32 diskSignature, u32 number) {
  return {.PartitionNumber = number,
          .Signature = {diskSignature},
          .TableType = HardDriveNode::Scheme::Mbr,
          .SignatureType = HardDriveNode::Scheme::Mbr};
}

Bytes MadeBy(const std::string& command) {
  std::string folder = testing::TempDir() + "fixtureXXXXXX";
  EXPECT_NE(mkdtemp(folder.data()), nullptr);
  EXPECT_EQ(std::system(("cd " + folder + " && PATH=$PATH:/usr/sbin && (" + command + ") >/dev/null 2>&1").c_str()), 0)
      << command;
  Bytes image(std::filesystem::file_size(folder + "/image"));
  std::ifstream(folder + "/image").read(reinterpret_cast<char*>(image.data()), image.size());
  std::filesystem::remove_all(folder);
  return image;
}

Disk::Disk(const Path& path, BlockIoMedia media, Bytes contents)
    : BlockIoProtocol{.Media = &State},
      Device(Machine().Handles.AddDevice(path)),
      State(media),
      Contents(std::move(contents)) {
  State.LastBlock = Contents.size() / State.BlockSize - 1;
  ReadBlocks = [](BlockIoProtocol* self, u32 mediaId, u64 lba, usize size, void* buffer) {
    Disk& disk = *static_cast<Disk*>(self);
    disk.State.MediaId += std::exchange(disk.MediumChanged, false);
    if (mediaId != disk.State.MediaId) return Status::MediaChanged;
    if (size % disk.State.BlockSize != 0) return Status::BadBufferSize;
    const auto blocks = Slice(disk.Contents, lba * disk.State.BlockSize, size);
    if (lba > disk.State.LastBlock || !blocks) return Status::InvalidParameter;
    std::ranges::copy(*blocks, static_cast<u8*>(buffer));
    return Status::Success;
  };
  InstallProtocol<BlockIoProtocol>(*this, Device);
}

Volume::Volume(const Path& path)
    : SimpleFileSystemProtocol{},
      Where(path),
      Partition(path, {.Present = true, .LogicalPartition = true, .BlockSize = 512}) {
  OpenVolume = [](SimpleFileSystemProtocol* self, FileProtocol** root) {
    return OpenIn(static_cast<Volume*>(self), nullptr, root);
  };
  InstallProtocol<SimpleFileSystemProtocol>(*this, Partition.Device);
}

void Volume::AddLoader(const std::u16string& name, sim::ImageLoader::Program program, Status load, u16 machine) {
  Bytes& image = Files[name] = Bytes(512);
  for (const auto& [offset, word] :
       std::map<usize, u16>{{0, 0x5A4D}, {60, 128}, {128, 0x4550}, {132, machine}, {152, 0x20B}, {220, 10}}) {
    std::ranges::copy(BytesOf(word), image.begin() + offset);
  }
  Machine().Images.AddImage(Where.File(name), std::move(program), load);
}

PciDevice::PciDevice(const Path& path, PciLocation at, PciIds ids, PciClassCode code)
    : PciIoProtocol{}, Device(Machine().Handles.AddDevice(path)), At(at) {
  std::ranges::copy(BytesOf(ids), Config.begin());
  std::ranges::copy(BytesOf(code), Config.begin() + 9);
  ReadConfig = [](PciIoProtocol* self, u32 width, u32 offset, usize count, void* buffer) {
    std::copy_n(&static_cast<PciDevice*>(self)->Config[offset], count << width, static_cast<u8*>(buffer));
    return Status::Success;
  };
  GetLocation = [](PciIoProtocol* self, usize* segment, usize* bus, usize* device, usize* function) {
    const PciLocation& own = static_cast<PciDevice*>(self)->At;
    std::tie(*segment, *bus, *device, *function) = std::tie(own.Segment, own.Bus, own.Device, own.Function);
    return Status::Success;
  };
  Attributes = [](PciIoProtocol* self, u32 operation, u64 attributes, u64*) {
    if (operation == 2) static_cast<PciDevice*>(self)->Enabled |= attributes;
    return Status::Success;
  };
  InstallProtocol<PciIoProtocol>(*this, Device);
}

UsbDevice::UsbDevice(const Path& path, PciIds ids, std::u16string serial)
    : UsbIoProtocol{},
      Owner(Machine().Handles.AddDevice(path)),
      Descriptor{.VendorId = ids.Vendor, .ProductId = ids.Device, .SerialNumberString = 3},
      Strings{{3, std::move(serial)}} {
  GetDeviceDescriptor = [](UsbIoProtocol* self, UsbDeviceDescriptor* out) {
    return *out = static_cast<UsbDevice*>(self)->Descriptor, Status::Success;
  };
  GetInterfaceDescriptor = [](UsbIoProtocol*, UsbInterfaceDescriptor* out) {
    return *out = {.Code = {8, 6, 0x50}}, Status::Success;
  };
  GetStringDescriptor = [](UsbIoProtocol* self, u16, u8 index, char16_t** text) {
    const auto& strings = static_cast<UsbDevice*>(self)->Strings;
    if (!strings.contains(index)) return Status::NotFound;
    *text = PoolString::CopyOf(strings.at(index)).Release();
    return *text != nullptr ? Status::Success : Status::OutOfResources;
  };
  GetSupportedLanguages = [](UsbIoProtocol*, u16** languages, u16* size) {
    static u16 english = 0x0409;
    return *languages = &english, *size = sizeof(english), Status::Success;
  };
  InstallProtocol<UsbIoProtocol>(*this, Owner);
}

LegacyBios::LegacyBios() : LegacyBiosProtocol{}, Region{} {
  static LegacyBios* current;
  current = this;
  CheckPciRom = [](auto...) { return Status::Success; };
  InstallPciRom = [](Self, Handle device, auto...) {
    return current->RomsInstalled.push_back(device), Status::Success;
  };
  LegacyBoot = [](Self, const DevicePathNode*, u32, void* index) {
    return current->Booted.push_back(*static_cast<u16*>(index)), Status::DeviceError;
  };
  GetBbsInfo = [](Self, u16*, void**, u16* count, BbsEntry** entries) {
    return *count = current->Table.size(), *entries = current->Table.data(), Status::Success;
  };
  Region.Lock = [](auto...) { return current->MemoryWhenLocked = Machine().Memory, Status::Success; };
  Region.Unlock = [](auto, u32 start, u32 length, u32*) {
    EXPECT_EQ(Machine().Memory, current->MemoryWhenLocked) << "written while locked";
    EXPECT_EQ(std::pair(start, length), std::pair(0xF8000u, 133u));
    return Status::Success;
  };
  InstallProtocol<LegacyBiosProtocol>(*this);
  InstallProtocol(Region);
}

BbsEntry& LegacyBios::Add(u16 index, BbsDeviceType type, u32 device, u32 vendorWord) {
  return Table[index] = {.BootPriority = BbsPriority::Unprioritized,
                         .Device = device,
                         .DeviceType = type,
                         .VendorWord1 = vendorWord};
}

}  // namespace vey::test
