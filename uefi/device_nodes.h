// The device path nodes that the boot flow reads or makes.
#pragma once

#include "uefi/device_path.h"

namespace vey {

struct [[gnu::packed]] PciNode : NodeOfKind<NodeKind::Pci, 6> {
  u8 Function;
  u8 Device;
};

constexpr PciNode PciAt(u8 device, u8 function) { return {.Function = function, .Device = device}; }

// PnpId(0x0303) is PNP0303.
constexpr u32 PnpId(u16 product) { return u32{product} << 16 | 0x41D0; }

struct [[gnu::packed]] AcpiNode : NodeOfKind<NodeKind::Acpi, 12> {
  u32 Hid;
  u32 Uid;
};

inline constexpr AcpiNode PciRoot{.Hid = PnpId(0x0A03)};

// The strings are those of the HID, the UID and the CID, each with its terminator.
template <u16 StringBytes>
struct [[gnu::packed]] AcpiExpandedNode : NodeOfKind<NodeKind::AcpiExpanded, 16 + StringBytes> {
  u32 Hid, Uid, Cid;
  std::array<char, StringBytes> Strings;
};

struct [[gnu::packed]] AcpiAdrNode : NodeOfKind<NodeKind::AcpiAdr, 8> {
  u32 Adr;
};

struct [[gnu::packed]] UartNode : NodeOfKind<NodeKind::Uart, 19> {
  static constexpr u8 NoParity = 1;
  u32 Reserved = 0;
  u64 BaudRate = 115200;
  u8 DataBits = 8;
  u8 Parity = NoParity;
  u8 StopBits = 1;
};

struct [[gnu::packed]] TerminalNode : NodeOfKind<NodeKind::MessagingVendor, 20> {
  Guid Type;
};

inline constexpr TerminalNode PcAnsiTerminal{.Type = "E0C14753-F9BE-11D2-9A0C-0090273FC14D"_guid};
inline constexpr TerminalNode Vt100PlusTerminal{.Type = "7BAEC70B-57E0-4C76-8E87-2F9E28088343"_guid};

struct [[gnu::packed]] UsbNode : NodeOfKind<NodeKind::Usb, 6> {
  u8 ParentPort;
  u8 Interface;
};

// A field of all ones matches anything.
struct [[gnu::packed]] UsbClassNode : NodeOfKind<NodeKind::UsbClass, 11> {
  u16 VendorId = 0xFFFF, ProductId = 0xFFFF;
  u8 Class = 0xFF, SubClass = 0xFF, Protocol = 0xFF;
};

// The end of the serial number follows.
struct [[gnu::packed]] UsbWwidNode : NodeOfKind<NodeKind::UsbWwid, 10> {
  u16 Interface, VendorId, ProductId;
};

struct [[gnu::packed]] SataNode : NodeOfKind<NodeKind::Sata, 10> {
  u16 Port, MultiplierPort, Lun;
};

struct [[gnu::packed]] Ipv4Node : NodeOfKind<NodeKind::Ipv4, 27> {
  std::array<u8, 23> Addressing;
};

struct [[gnu::packed]] HardDriveNode : NodeOfKind<NodeKind::HardDrive, 42> {
  enum class Scheme : u8 { Mbr = 1, Gpt = 2 };
  u32 PartitionNumber;
  u64 Start, Size;
  Guid Signature;  // an MBR's is Data1 alone
  Scheme TableType, SignatureType;
};

// The name follows.
struct [[gnu::packed]] FileNode : NodeOfKind<NodeKind::File, 4> {};

enum class BbsDeviceType : u16 { Floppy = 1, HardDisk, CdRom, Pcmcia, Usb, Network, BootEntryVector = 0x80 };

// A description in ASCII follows.
struct [[gnu::packed]] BbsNode : NodeOfKind<NodeKind::Bbs, 8> {
  BbsDeviceType DeviceType;
  u16 StatusFlag;
};

// The path of a file on a device.
inline Result<PoolPath> FilePathOn(Handle device, const char16_t* name) {
  const std::span text(name, std::char_traits<char16_t>::length(name) + 1);
  FileNode node;
  node.Header.Length += text.size_bytes();
  return PoolPath::Join({DevicePathOf(device).value_or(DevicePath()).NodeBytes(), BytesOf(node), ElementBytes(text)});
}

}  // namespace vey
