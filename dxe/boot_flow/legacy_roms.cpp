#include "dxe/boot_flow/legacy_roms.h"

#include "dxe/boot_flow/lib/applications.h"
#include "dxe/boot_flow/lib/path_queries.h"
#include "dxe/boot_flow/usb_network.h"
#include "dxe/include/boot_policy.h"
#include "dxe/include/setup_variables.h"
#include "uefi/legacy_bios.h"
#include "uefi/pci_io.h"

namespace vey {
namespace {

constexpr Guid FreeLegacyRomSlotGuid = "70727203-5519-480A-B20F-AC05D64491E6"_guid;

struct RomSlot {
  bool Valid;
  const Guid* RomFile;
};

struct LegacyRomSlots {
  std::array<RomSlot, 2> Slots = {{{true, &BuiltInLegacyRomFileGuid}, {false, &FreeLegacyRomSlotGuid}}};
};

// An attached adapter whose ROM file was given a slot.
struct UsbNicRom {
  DevicePath Path;
  const Guid* RomFile;
};
using UsbNicRomSet = PoolArray<UsbNicRom>;

struct [[gnu::packed]] RomHeader {
  static constexpr u16 RomSignature = 0xAA55;
  u16 Signature;
  std::array<u8, 0x16> EntryCode;
  u16 PciDataOffset;
};

struct [[gnu::packed]] PciRomData {
  static constexpr u8 LegacyCode = 0;
  static constexpr u8 FirstRevisionWithList = 3;
  u32 Signature;
  u16 VendorId, DeviceId;
  u16 DeviceListOffset;  // from the start of this structure
  u16 Length;
  u8 Revision;
  PciClassCode ClassCode;
  u16 ImageLength, CodeRevision;
  u8 CodeType;
};
static_assert(offsetof(PciRomData, Revision) == 0x0C && offsetof(PciRomData, CodeType) == 0x14);

void AnnounceDriverFile(const Guid& file) {
  usize size = sizeof(file);
  if (const auto* pcd = FindProtocol<PcdProtocol>()) pcd->SetPtr(nullptr, PcdUsbNicDriverFileToken, &size, &file);
}

UsbNicRomSet CollectUsbNicRomFiles() {
  auto& slots = BootState<LegacyRomSlots>().Slots;
  UsbNicRomSet set;
  for (Handle device : HandlesWith(UsbIoProtocol::Id)) {
    const UsbNicEntry* entry = FindUsbNicEntry(device);
    const auto free = std::ranges::find_if(slots, [](RomSlot slot) { return *slot.RomFile == FreeLegacyRomSlotGuid; });
    if (entry == nullptr || entry->LegacyRomFile == nullptr || free == slots.end()) continue;
    *free = {true, entry->LegacyRomFile};
    if (entry->DriverFile != nullptr) AnnounceDriverFile(*entry->DriverFile);
    set.Append({DevicePathOf(device).value_or(DevicePath()), entry->LegacyRomFile});
  }
  return set;
}

// An adapter's ROM is installed on the host controller that the adapter hangs on.
bool MatchUsbNicPath(const UsbNicRomSet& set, DevicePath pciPath) {
  const auto* pci = pciPath.Find<PciNode>();
  if (pci == nullptr) return false;
  return std::ranges::any_of(set, [&](const UsbNicRom& adapter) {
    const auto* own = adapter.Path.Find<PciNode>();
    return own != nullptr && own->Device == pci->Device && own->Function == pci->Function &&
           CompareBuffer(adapter.Path.Before(own->Header), pciPath.Before(pci->Header));
  });
}

bool DeviceListHolds(ByteView image, usize offset, u16 device) {
  for (;; offset += sizeof(u16)) {
    const auto listed = ReadAt<u16>(image, offset);
    if (!listed || *listed == 0) return false;
    if (*listed == device) return true;
  }
}

bool RomFitsDevice(ByteView image, PciIds ids) {
  const auto header = ReadAt<RomHeader>(image);
  if (!header || header->Signature != RomHeader::RomSignature) return false;
  const auto data = ReadAt<PciRomData>(image, header->PciDataOffset);
  if (!data || data->CodeType != PciRomData::LegacyCode || data->VendorId != ids.Vendor) return false;
  return data->DeviceId == ids.Device ||
         (data->Revision >= PciRomData::FirstRevisionWithList && data->DeviceListOffset != 0 &&
          DeviceListHolds(image, header->PciDataOffset + data->DeviceListOffset, ids.Device));
}

// Empty when no slot has one.
PoolBytes FindRomFor(Handle device, const UsbNicRomSet& adapters) {
  const auto ids = ProtocolOf<PciIoProtocol>(device)->Ids();
  for (const RomSlot& slot : BootState<LegacyRomSlots>().Slots) {
    if (!slot.Valid || !ids) continue;
    auto image = ReadFirmwareSection(FindVolumeWith(*slot.RomFile), *slot.RomFile, SectionType::Raw);
    if (!image || !RomFitsDevice(*image, *ids)) continue;
    const bool isAdapters =
        std::ranges::any_of(adapters, [&](const UsbNicRom& rom) { return *rom.RomFile == *slot.RomFile; });
    if (!isAdapters || MatchUsbNicPath(adapters, DevicePathOf(device).value_or(DevicePath()))) return std::move(*image);
  }
  return {};
}

struct RomSwitches {
  bool Storage, Other, Ethernet;
};

bool IsClassWanted(PciClassCode code, const RomSwitches& wanted) {
  constexpr u8 OldVga = 0x01, Vga = 0x00, ThreeD = 0x02, OtherDisplay = 0x80, Ethernet = 0x00, I2o = 0x00;
  switch (code.BaseClass) {
    // The video ROM is the legacy BIOS's own business.
    case PciClassCode::Unclassified: return wanted.Other && code.SubClass != OldVga;
    case PciClassCode::Display:
      return wanted.Other && code.SubClass != Vga && code.SubClass != ThreeD && code.SubClass != OtherDisplay;
    case PciClassCode::MassStorage: return wanted.Storage;
    case PciClassCode::IntelligentIo: return code.SubClass == I2o ? wanted.Storage : wanted.Other;
    case PciClassCode::Network: return wanted.Other && (code.SubClass != Ethernet || wanted.Ethernet);
    default: return wanted.Other;
  }
}

bool CarriesWantedRom(PciIoProtocol& pci, const RomSwitches& wanted) {
  if (pci.RomImage == nullptr || pci.RomSize == 0) return false;
  const auto at = pci.Location();
  if (!at || at->Bus == 0) return false;
  const auto code = pci.ClassCode();
  return code && IsClassWanted(*code, wanted);
}

}  // namespace

Status LoadUsbNicLegacyRoms(bool installBuiltIn) {
  const auto bios = LocateProtocol<LegacyBiosProtocol>();
  RETURN_IF_ERROR(bios);
  const UsbNicRomSet adapters = CollectUsbNicRomFiles();
  for (RomSlot& slot : BootState<LegacyRomSlots>().Slots) slot.Valid &= installBuiltIn;

  for (Handle device : HandlesWith(PciIoProtocol::Id)) {
    const PoolBytes rom = FindRomFor(device, adapters);
    void* image = rom.data();
    usize flags = 0;
    if (!rom.empty()) (*bios)->InstallPciRom(*bios, device, &image, &flags, nullptr, nullptr, nullptr, nullptr);
  }
  return Status::Success;
}

Status LegacyRomDispatchPolicy(bool storageRoms, bool otherRoms) {
  const auto bios = LocateProtocol<LegacyBiosProtocol>();
  RETURN_IF_ERROR(bios);
  const auto options = ReadVariableAs<DeviceOptions>();
  const RomSwitches wanted{storageRoms, otherRoms, !options || options->RomPolicy == OptionRomPolicy::AllLegacy};
  const auto devices = LocateHandles(PciIoProtocol::Id);
  RETURN_IF_ERROR(devices);
  if (devices->empty()) return Status::NotFound;

  for (Handle device : *devices) {
    auto* pci = ProtocolOf<PciIoProtocol>(device);
    if (pci == nullptr || !CarriesWantedRom(*pci, wanted)) continue;
    usize flags = 0;
    u8 firstDisk = 0;
    u8 lastDisk = 0;
    pci->Attributes(pci, PciIoProtocol::EnableAttributes, PciIoProtocol::IoMemoryAndBusMaster, nullptr);
    (*bios)->CheckPciRom(*bios, device, nullptr, nullptr, &flags);
    (*bios)->InstallPciRom(*bios, device, nullptr, &flags, &firstDisk, &lastDisk, nullptr, nullptr);
  }
  return Status::Success;
}

}  // namespace vey
