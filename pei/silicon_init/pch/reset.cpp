#include "pei/silicon_init/pch/reset.h"

#include "pei/silicon_init/me/messages.h"
#include "pei/silicon_init/pch/pmc.h"

namespace vey {
namespace {

// In the ACPI I/O block.
struct WakeEventEnables : Register<0x9C> {};

void NotifyAndReset(PchResetType type, u8 control) {
  NotifyResetListeners(type);
  LegacyPorts.Write<ResetControl>(control);
}

Status PchReset(PchResetPpi*, PchResetType type) {
  switch (type) {
    case PchResetType::Cold: NotifyAndReset(type, ResetControl::Cold); break;
    case PchResetType::Warm: NotifyAndReset(type, ResetControl::Warm); break;
    case PchResetType::Shutdown: PchShutdown(); break;
    case PchResetType::Global: PchGlobalReset(); break;
    default: return Status::InvalidParameter;
  }
  return Status::Success;
}

bool AsksForGlobalReset(const void* data, usize size) {
  if (data == nullptr || size < sizeof(Guid)) return false;
  return ReadAt<Guid>({static_cast<const u8*>(data), size}, size - sizeof(Guid)) == PchGlobalResetGuid;
}

void PchResetSystem2(ResetType type, Status, usize dataSize, const void* data) {
  switch (type) {
    case ResetType::Cold: return NotifyAndReset(PchResetType::Cold, ResetControl::Cold);
    case ResetType::Warm: return NotifyAndReset(PchResetType::Warm, ResetControl::Warm);
    case ResetType::Shutdown: return PchShutdown();
    case ResetType::PlatformSpecific:
      if (AsksForGlobalReset(data, dataSize)) PchGlobalReset();
  }
}

template <typename Ppi>
Status InstallInPool(const Ppi& operations) {
  auto* descriptor = AllocatePeiRecord<PpiDescriptor>();
  auto* interface = AllocatePeiRecord<Ppi>();
  if (descriptor == nullptr || interface == nullptr) return Status::OutOfResources;
  *interface = operations;
  *descriptor = DescribePpi(interface);
  return InstallPpi(*descriptor);
}

}  // namespace

Status InstallResetPpis() {
  if (InstallInPool(PchResetPpi{PchReset}) == Status::OutOfResources) return Status::OutOfResources;
  return InstallInPool(Reset2Ppi{PchResetSystem2});
}

void NotifyResetListeners(PchResetType type) {
  for (usize instance = 0; const auto listener = LocatePpi<ResetListenerPpi>(instance); ++instance) {
    (*listener)->ResetNotify(type);
  }
}

void PchShutdown() {
  NotifyResetListeners(PchResetType::Shutdown);
  const auto acpi = AcpiRegisters();
  if (!acpi) return;

  // An enabled event or a pending press of the power button would wake the machine at once.
  acpi->Write<WakeEventEnables>(0);
  acpi->Write<Pm1Status>(Pm1Status::PowerButton(true));
  const u16 control =
      With(acpi->Read<Pm1Control>(), Pm1Control::SleepType(Pm1Control::S5) | Pm1Control::SleepEnable(false));
  acpi->Write<Pm1Control>(control);
  acpi->Write<Pm1Control>(With(control, Pm1Control::SleepEnable(true)));
}

void PchGlobalReset() {
  NotifyResetListeners(PchResetType::Global);
  PmcPci.Update<PmcResetOptions>(PmcResetOptions::GlobalReset(true));
  // Once the ME works from DRAM it must be warned.
  if (LocatePpi<MeDramInitDonePpi>()) MeRequestGlobalReset();
  LegacyPorts.Write<ResetControl>(ResetControl::Cold);
}

}  // namespace vey
