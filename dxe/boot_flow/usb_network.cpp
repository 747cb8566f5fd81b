#include "dxe/boot_flow/usb_network.h"

#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/fast_boot.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/setup_variables.h"

namespace vey {
namespace {

constexpr Guid NetworkInterfaceIdentifierGuid = "1ACED566-76ED-4218-BC81-767F1F977A89"_guid;

std::span<const UsbNicEntry> FindBoardNicList() {
  const auto* platform = FindProtocol<PlatformIdProtocol>();
  if (platform == nullptr) return {};
  const auto board = std::ranges::find(UsbNicBoardTable, platform->PlatformId, &UsbNicBoard::PlatformId);
  return board != UsbNicBoardTable.end() ? board->List : std::span<const UsbNicEntry>();
}

bool AreUefiDriversWanted() {
  const auto devices = ReadVariableAs<DeviceOptions>();
  const auto security = ReadVariableAs<SecurityOptions>();
  return devices && security && (devices->RomPolicy != OptionRomPolicy::AllLegacy || security->LegacySupport == 0);
}

bool LacksNetworkInterface() {
  return StatusOf(LocateProtocol<void>(NetworkInterfaceIdentifierGuid)) == Status::NotFound;
}

}  // namespace

const UsbNicEntry* FindUsbNicEntry(Handle device) {
  auto* usb = ProtocolOf<UsbIoProtocol>(device);
  if (usb == nullptr) return nullptr;
  const auto descriptor = usb->Device();
  if (!descriptor) return nullptr;
  for (const UsbNicEntry& entry : FindBoardNicList()) {
    if (entry.VendorId == descriptor->VendorId && entry.ProductId == descriptor->ProductId) return &entry;
  }
  return nullptr;
}

Status LoadUsbNicDrivers() {
  if (IsFastBootMode() || !AreUefiDriversWanted() || !LacksNetworkInterface()) return Status::Unsupported;
  for (Handle device : HandlesWith(UsbIoProtocol::Id)) {
    if (const UsbNicEntry* entry = FindUsbNicEntry(device)) {
      return entry->DriverFile != nullptr ? StartFvApplication(*entry->DriverFile) : Status::InvalidParameter;
    }
  }
  return Status::Unsupported;
}

}  // namespace vey
