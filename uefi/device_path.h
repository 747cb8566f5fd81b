// Device paths. Bytes become a DevicePath by being checked once; from then on no node can lead outside them.
#pragma once

#include <bit>

#include "uefi/pool.h"

namespace vey {

// The type in the low byte and the subtype in the high one, as they lie in memory.
enum class NodeKind : u16 {
  Pci = 0x0101,
  MemoryMapped = 0x0301,
  HardwareVendor = 0x0401,
  Controller = 0x0501,
  Acpi = 0x0102,
  AcpiExpanded = 0x0202,
  AcpiAdr = 0x0302,
  Atapi = 0x0103,
  Scsi = 0x0203,
  Usb = 0x0503,
  MessagingVendor = 0x0A03,
  Mac = 0x0B03,
  Ipv4 = 0x0C03,
  Ipv6 = 0x0D03,
  Uart = 0x0E03,
  UsbClass = 0x0F03,
  UsbWwid = 0x1003,
  LogicalUnit = 0x1103,
  Sata = 0x1203,
  Nvme = 0x1703,
  Uri = 0x1803,
  HardDrive = 0x0104,
  CdRom = 0x0204,
  File = 0x0404,
  FirmwareFile = 0x0604,
  FirmwareVolume = 0x0704,
  Bbs = 0x0105,
  EndOfInstance = 0x017F,
  End = 0xFF7F,
};

// As a protocol, the first node stands for the whole path.
struct [[gnu::packed]] DevicePathNode {
  static constexpr Guid Id = "09576E91-6D3F-11D2-8E39-00A0C969723B"_guid;
  NodeKind Kind;
  u16 Length;

  ByteView Bytes() const { return {reinterpret_cast<const u8*>(this), Length}; }
  bool IsMessaging() const { return static_cast<u8>(Kind) == 3; }
  const DevicePathNode* Next() const { return reinterpret_cast<const DevicePathNode*>(Bytes().data() + Length); }

  // Null when it is of another kind, or too short for its own.
  template <typename Node>
  const Node* As() const {
    return Kind == Node::ItsKind && Length >= sizeof(Node) ? reinterpret_cast<const Node*>(this) : nullptr;
  }
};

// The header of a node type, filled in: FirmwareFileNode{.File = guid}.
template <NodeKind TheKind, u16 Size>
struct [[gnu::packed]] NodeOfKind {
  static constexpr NodeKind ItsKind = TheKind;
  DevicePathNode Header{TheKind, Size};

  // What follows the fixed part, for a node that came from As().
  ByteView Rest() const { return Header.Bytes().subspan(Size); }
};

struct [[gnu::packed]] EndNode : NodeOfKind<NodeKind::End, 4> {};

struct [[gnu::packed]] FirmwareFileNode : NodeOfKind<NodeKind::FirmwareFile, 20> {
  Guid File;
};

struct [[gnu::packed]] HardwareVendorNode : NodeOfKind<NodeKind::HardwareVendor, 20> {
  Guid Vendor;
};

class DevicePath {
 public:
  class Iterator {
   public:
    explicit Iterator(const DevicePathNode* node) : node_(node) {}
    const DevicePathNode& operator*() const { return *node_; }
    void operator++() { node_ = node_->Next(); }
    bool operator==(std::default_sentinel_t) const { return node_->Kind == NodeKind::End; }

   private:
    const DevicePathNode* node_;
  };

  // The empty path.
  DevicePath();

  // The path at the start of the bytes, when each of its nodes and its end lie inside them.
  static std::optional<DevicePath> Parse(ByteView bytes);

  // A path that the firmware made, or the tail of one that was parsed. Null gives the empty path.
  static DevicePath Trusted(const DevicePathNode* first);

  // The nodes before the end.
  Iterator begin() const { return Iterator(first_); }
  std::default_sentinel_t end() const { return {}; }

  const DevicePathNode* Get() const { return first_; }
  bool IsEmpty() const { return first_->Kind == NodeKind::End; }
  ByteView Bytes() const;  // with the end node
  ByteView NodeBytes() const { return Bytes().first(Bytes().size() - sizeof(EndNode)); }

  // Null when there is none.
  const DevicePathNode* Find(NodeKind kind) const;
  const DevicePathNode* Last() const;

  // The first node of this type, or the very first node as this type. Null when it is missing or too short.
  template <typename Node>
  const Node* Find() const {
    const DevicePathNode* node = Find(Node::ItsKind);
    return node != nullptr ? node->As<Node>() : nullptr;
  }
  template <typename Node>
  const Node* First() const {
    return first_->As<Node>();
  }
  bool StartsWith(NodeKind kind) const { return first_->Kind == kind; }
  bool StartsWith(ByteView nodes) const;

  // The two sides of one of its nodes.
  ByteView Before(const DevicePathNode& node) const { return {first_->Bytes().data(), node.Bytes().data()}; }
  static DevicePath After(const DevicePathNode& node) { return DevicePath(node.Next()); }

 private:
  explicit DevicePath(const DevicePathNode* first) : first_(first) {}

  const DevicePathNode* first_;
};

class PoolPath {
 public:
  PoolPath() = default;

  // Runs of whole nodes, one after the other, and an end node.
  static Result<PoolPath> Join(std::initializer_list<ByteView> nodes);
  static Result<PoolPath> CopyOf(DevicePath path) { return Join({path.NodeBytes()}); }

  DevicePath View() const { return DevicePath::Trusted(reinterpret_cast<const DevicePathNode*>(bytes_.data())); }
  operator DevicePath() const { return View(); }

 private:
  PoolBytes bytes_;
};

// A path that is known in full where it is written: FixedPath(PciRootNode(0), PciNode{.Device = 2}).
template <usize Size>
class FixedPath {
 public:
  constexpr FixedPath() = default;
  constexpr explicit FixedPath(const auto&... nodes) {
    ByteWriter writer(bytes_);
    (writer.Append(std::bit_cast<std::array<u8, sizeof(nodes)>>(nodes)), ...);
    writer.Append(std::bit_cast<std::array<u8, sizeof(EndNode)>>(EndNode{}));
  }

  DevicePath View() const { return DevicePath::Trusted(reinterpret_cast<const DevicePathNode*>(bytes_.data())); }
  operator DevicePath() const { return View(); }

 private:
  std::array<u8, Size> bytes_{};
};

template <typename... Nodes>
FixedPath(const Nodes&...) -> FixedPath<(sizeof(Nodes) + ... + sizeof(EndNode))>;

std::optional<DevicePath> DevicePathOf(Handle handle);

struct DeviceOnPath {
  Handle Device;
  DevicePath Rest;
};

// The deepest handle along the path that has this protocol.
Result<DeviceOnPath> LocateDevicePath(const Guid& protocol, DevicePath path);

}  // namespace vey
