// Questions about buffers and device paths.
#pragma once

#include "uefi/device_nodes.h"

namespace vey {

inline bool CompareBuffer(ByteView a, ByteView b) { return std::ranges::equal(a, b); }
inline bool DevicePathEqual(DevicePath a, DevicePath b) { return CompareBuffer(a.Bytes(), b.Bytes()); }

inline bool PathHasUsbNode(DevicePath path) { return path.Find(NodeKind::Usb) != nullptr; }
inline const SataNode* FindSataNode(DevicePath path) { return path.Find<SataNode>(); }
inline const DevicePathNode* FindNvmeNode(DevicePath path) { return path.Find(NodeKind::Nvme); }

// Takes the path of a boot option.
inline bool IsIpNetworkOption(DevicePath path) {
  const DevicePathNode* last = path.Last();
  return last != nullptr && (last->Kind == NodeKind::Ipv4 || last->Kind == NodeKind::Ipv6);
}

// Whether every node of `part` has a twin of its own in `whole`, in any order.
bool NodesMatch(DevicePath part, DevicePath whole);

// The same, with the PCI nodes also in the same order.
bool MatchDevicePath(DevicePath part, DevicePath whole);

// Whether the PCI device on the path is at this place, in any segment.
bool MatchPciLocation(DevicePath path, u32 bus, u32 device, u32 function);

}  // namespace vey
