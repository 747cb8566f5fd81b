#include "dxe/boot_flow/lib/path_queries.h"

#include "uefi/pci_io.h"
#include "uefi/services.h"

namespace vey {
namespace {

usize CountOf(const DevicePathNode& wanted, DevicePath path) {
  usize count = 0;
  for (const DevicePathNode& node : path) count += CompareBuffer(node.Bytes(), wanted.Bytes());
  return count;
}

// What is left of the path after the first PCI node with this device and function.
std::optional<DevicePath> AfterPciNode(DevicePath path, const PciNode& wanted) {
  for (const DevicePathNode& node : path) {
    const auto* pci = node.As<PciNode>();
    if (pci != nullptr && pci->Device == wanted.Device && pci->Function == wanted.Function)
      return DevicePath::After(node);
  }
  return std::nullopt;
}

}  // namespace

bool NodesMatch(DevicePath part, DevicePath whole) {
  for (const DevicePathNode& node : part) {
    if (CountOf(node, part) > CountOf(node, whole)) return false;
  }
  return true;
}

bool MatchDevicePath(DevicePath part, DevicePath whole) {
  std::optional<DevicePath> rest = whole;
  for (const DevicePathNode& node : part) {
    if (const auto* pci = node.As<PciNode>()) rest = AfterPciNode(*rest, *pci);
    if (!rest) return false;
  }
  return NodesMatch(part, whole);
}

bool MatchPciLocation(DevicePath path, u32 bus, u32 device, u32 function) {
  const auto found = LocateDevicePath(PciIoProtocol::Id, path);
  if (!found) return false;
  const auto at = ProtocolOf<PciIoProtocol>(found->Device)->Location();
  return at && at->Bus == bus && at->Device == device && at->Function == function;
}

}  // namespace vey
