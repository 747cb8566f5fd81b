#include "uefi/device_path.h"

#include "uefi/services.h"

namespace vey {
namespace {

constexpr EndNode End{};

}  // namespace

DevicePath::DevicePath() : first_(&End.Header) {}

std::optional<DevicePath> DevicePath::Parse(ByteView bytes) {
  ByteReader reader(bytes);
  while (const auto node = reader.Read<DevicePathNode>()) {
    if (node->Length < sizeof(DevicePathNode) || !reader.Take(node->Length - sizeof(DevicePathNode))) break;
    if (node->Kind == NodeKind::End) return Trusted(reinterpret_cast<const DevicePathNode*>(bytes.data()));
  }
  return std::nullopt;
}

DevicePath DevicePath::Trusted(const DevicePathNode* first) {
  return first != nullptr ? DevicePath(first) : DevicePath();
}

ByteView DevicePath::Bytes() const {
  usize size = sizeof(EndNode);
  for (const DevicePathNode& node : *this) size += node.Length;
  return {reinterpret_cast<const u8*>(first_), size};
}

const DevicePathNode* DevicePath::Find(NodeKind kind) const {
  for (const DevicePathNode& node : *this) {
    if (node.Kind == kind) return &node;
  }
  return nullptr;
}

const DevicePathNode* DevicePath::Last() const {
  const DevicePathNode* last = nullptr;
  for (const DevicePathNode& node : *this) last = &node;
  return last;
}

bool DevicePath::StartsWith(ByteView nodes) const {
  const auto start = Slice(NodeBytes(), 0, nodes.size());
  return start && std::ranges::equal(*start, nodes);
}

Result<PoolPath> PoolPath::Join(std::initializer_list<ByteView> nodes) {
  usize size = sizeof(End);
  for (const ByteView run : nodes) size += run.size();
  auto bytes = PoolBytes::Allocate(size);
  RETURN_IF_ERROR(bytes);

  ByteWriter writer(*bytes);
  for (const ByteView run : nodes) writer.Append(run);
  writer.Write(End);
  PoolPath path;
  path.bytes_ = std::move(*bytes);
  return path;
}

std::optional<DevicePath> DevicePathOf(Handle handle) {
  const DevicePathNode* first = ProtocolOf<DevicePathNode>(handle);
  return first != nullptr ? std::optional(DevicePath::Trusted(first)) : std::nullopt;
}

Result<DeviceOnPath> LocateDevicePath(const Guid& protocol, DevicePath path) {
  const DevicePathNode* rest = path.Get();
  Handle device = nullptr;
  RETURN_IF_ERROR(Boot().LocateDevicePath(&protocol, &rest, &device));
  return DeviceOnPath{device, DevicePath::Trusted(rest)};
}

}  // namespace vey
