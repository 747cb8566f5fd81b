// The reference platform's option ROM management: it lists the cards that carry a ROM.
#include "platform/dxe/platform_text.h"
#include "platform/dxe/report.h"
#include "uefi/pci_io.h"
#include "uefi/services.h"

namespace vey::platform {

extern "C" Status OptionRomAppEntry(Handle image, SystemTable* system) {
  EnterImage(image, system);
  Report report;
  for (Handle device : HandlesWith(PciIoProtocol::Id)) {
    PciIoProtocol& pci = *ProtocolOf<PciIoProtocol>(device);
    const auto at = pci.Location();
    const auto ids = pci.Ids();
    if (pci.RomSize == 0 || !at || !ids) continue;
    report.Add(Say(Says::OptionRomLine).View(), at->Bus, at->Device, at->Function, ids->Vendor, ids->Device,
               DivideRoundingUp(pci.RomSize, KiB));
  }
  if (report.IsEmpty()) report.Add(Say(Says::NoOptionRom).View());
  report.Show(Say(Says::OptionRoms).Get());
  return Status::Success;
}

}  // namespace vey::platform
