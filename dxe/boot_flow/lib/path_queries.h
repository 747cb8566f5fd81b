// Questions about buffers and device paths.
#pragma once

#include "uefi/device_path.h"

namespace vey {

inline bool CompareBuffer(ByteView a, ByteView b) { return std::ranges::equal(a, b); }
inline bool DevicePathEqual(DevicePath a, DevicePath b) { return CompareBuffer(a.Bytes(), b.Bytes()); }

inline bool PathHasUsbNode(DevicePath path) { return path.Find(NodeKind::Usb) != nullptr; }
inline const DevicePathNode* FindSataNode(DevicePath path) { return path.Find(NodeKind::Sata); }
inline const DevicePathNode* FindNvmeNode(DevicePath path) { return path.Find(NodeKind::Nvme); }

// Takes the path of a boot option.
inline bool IsIpNetworkOption(DevicePath path) {
  const DevicePathNode* last = path.Last();
  return last != nullptr && (last->Kind == NodeKind::Ipv4 || last->Kind == NodeKind::Ipv6);
}

}  // namespace vey
