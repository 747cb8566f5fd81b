// Scripted devices. Each installs itself on a handle of its own and must outlive the boot.
#pragma once

#include "sim/uefi/firmware.h"
#include "uefi/block_io.h"
#include "uefi/file_system.h"
#include "uefi/legacy_bios.h"
#include "uefi/pci_io.h"
#include "uefi/services.h"
#include "uefi/usb_io.h"

namespace vey::test {

using sim::Bytes;
using sim::ToBytes;

// A device path of the test's own, outside the pool.
struct Path {
  Bytes Data = ToBytes(BytesOf(EndNode{}));

  Path Then(ByteView nodes) const;
  Path operator/(const PlainData auto& node) const { return Then(BytesOf(node)); }
  Path File(Text name) const;
  operator DevicePath() const { return *DevicePath::Parse(Data); }
};

inline Path PciPath(u8 device, u8 function = 0) { return Path{} / PciRoot / PciAt(device, function); }
inline Path SataPath(u16 port) { return PciPath(0x17) / SataNode{.Port = port}; }
inline Path UsbPath(u8 port, u8 interface = 0) {
  return PciPath(0x14) / UsbNode{.ParentPort = port, .Interface = interface};
}
HardDriveNode GptPartition(u32 id);
HardDriveNode MbrPartition(u32 diskSignature, u32 number);

// What a shell command leaves in the file "image" of an empty folder.
Bytes MadeBy(const std::string& command);

// Refuses parts of blocks, and notices a new medium only by failing one read.
struct Disk : BlockIoProtocol {
  Disk(const Path& path, BlockIoMedia media, Bytes contents = Bytes(8192));

  Handle Device;
  BlockIoMedia State;
  Bytes Contents;
  bool MediumChanged = false;
};
inline constexpr BlockIoMedia FixedMedia{.Present = true, .BlockSize = 512};
inline constexpr BlockIoMedia RemovableMedia{.Removable = true, .Present = true, .BlockSize = 2048};

// A partition with a file system.
struct Volume : SimpleFileSystemProtocol {
  explicit Volume(const Path& path);

  // A file that LoadImage accepts, with the headers of an application for this machine.
  void AddLoader(const std::u16string& name, sim::ImageLoader::Program program, Status load = Status::Success,
                 u16 machine = 0x8664);

  Path Where;
  Disk Partition;
  std::map<std::u16string, Bytes> Files;
};

struct PciDevice : PciIoProtocol {
  PciDevice(const Path& path, PciLocation at, PciIds ids = {}, PciClassCode code = {});

  Handle Device;
  PciLocation At;
  std::array<u8, 16> Config{};
  u64 Enabled = 0;
};

struct UsbDevice : UsbIoProtocol {
  UsbDevice(const Path& path, PciIds ids, std::u16string serial = u"");

  Handle Owner;
  UsbDeviceDescriptor Descriptor;
  std::map<u8, std::u16string> Strings;  // by index; the serial number is 3
};

// Also the protection of the F segment.
struct LegacyBios : LegacyBiosProtocol {
  LegacyBios();
  BbsEntry& Add(u16 index, BbsDeviceType type, u32 device, u32 vendorWord = 0);

  std::vector<BbsEntry> Table{29, {.BootPriority = BbsPriority::Ignore}};
  std::vector<u16> Booted;  // the BBS indexes
  std::vector<Handle> RomsInstalled;
  LegacyRegion2Protocol Region;
  std::map<u64, u8> MemoryWhenLocked;
};

}  // namespace vey::test
