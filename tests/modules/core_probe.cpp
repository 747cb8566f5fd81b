// Runs after SiliconInitPei under a PEI core that nobody here wrote, and says over the serial port what it finds.
#include <string_view>

#include "pei/include/silicon_ppis.h"

namespace vey {
namespace {

void Report(std::string_view what, bool holds) {
  constexpr u16 SerialData = 0x3F8;
  for (const std::string_view part : {what, std::string_view(holds ? ": yes\r\n" : ": NO\r\n")}) {
    for (const char character : part) IoWrite<u8>(SerialData, character);
  }
}

struct Probe {
  static constexpr Guid Id = "5B0D6C1E-7A43-4F0B-9C55-0E2A61D4B7A9"_guid;
  u32 Notifications;
};

constexpr NotifyDescriptor ProbeNotify = DescribeNotify<Probe>([](const PeiServices**, const NotifyDescriptor*, void*) {
  ++FindHobData<Probe>()->Notifications;
  return Status::Success;
});

constexpr ResetListenerPpi Listener = {[](PchResetType type) {
  Report("ResetSystem2", type == PchResetType::Warm);
  return Status::Success;
}};
constexpr PpiDescriptor ListenerDescriptor = DescribePpi(&Listener);

bool HasSidebandWindow() {
  for (HobHeader* hob = GetHobList(); hob->Type != HobType::EndOfList; hob = hob->Next()) {
    if (hob->Type == HobType::ResourceDescriptor && reinterpret_cast<ResourceDescriptorHob*>(hob)->Base == 0xFD000000)
      return true;
  }
  return false;
}

void ProbeServices(const PeiServices** services) {
  Report("services below the IDT", GetPeiServices() == services);

  Probe* hob = CreateHobData<Probe>();
  Report("CreateHob and GetHobList", hob != nullptr && hob == FindHobData<Probe>());
  NotifyPpi(ProbeNotify);
  InstallMarkerPpi<Probe>();
  Report("InstallPpi and NotifyPpi", hob->Notifications == 1);

  Guid* copy = AllocatePeiRecord<Guid>();
  (*services)->CopyMem(copy, &Probe::Id, sizeof(Guid));
  Report("AllocatePool and CopyMem", *copy == Probe::Id);

  SetBootMode(PiBootMode::DefaultSettings);
  const PiBootMode inHandoff = reinterpret_cast<HandoffHob*>(GetHobList())->BootMode;
  Report("boot mode", GetBootMode() == PiBootMode::DefaultSettings && inHandoff == PiBootMode::DefaultSettings);

  const Status reported = ReportStatusCode(StatusCodeType::Progress, 0x00051006);
  Report("ReportStatusCode", reported == Status::Success || reported == Status::NotAvailableYet);
}

}  // namespace

extern "C" Status CoreProbe(void*, const PeiServices** services) {
  ProbeServices(services);
  Report("PPIs of the entry", LocatePpi<ResetListenerPpi>() && LocatePpi<WatchdogPpi>() && LocatePpi<PchResetPpi>() &&
                                  LocatePpi<Reset2Ppi>() && LocatePpi<SpiFlashPpi>());
  Report("HOBs of the entry", HasSidebandWindow());

  // The core hands this to the PPI of SiliconInitPei, which tells the listeners and resets the machine.
  InstallPpi(ListenerDescriptor);
  ResetSystem2(ResetType::Warm);
  return Status::Success;
}

}  // namespace vey
