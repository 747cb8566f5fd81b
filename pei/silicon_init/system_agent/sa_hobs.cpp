#include "pei/silicon_init/system_agent/sa_hobs.h"

#include "base/bits.h"
#include "pei/include/address_map.h"
#include "pei/include/cpu_config.h"

namespace vey {
namespace {

struct PciSubsystemId : Register<0x2E, u16> {};

// The nearest whole megabyte and one to spare, made even.
u8 SecondReservationMb(const CpuSecurityPreMemConfig& security) {
  if (!security.Flags.SecondReservation || security.Flags.SecondReservationEmpty) return 0;
  const u32 nearestMb = (security.SecondReservationKb * KiB + MiB / 2) / MiB;
  return AlignUp(nearestMb + 1, 2);
}

// Memory init finds the places.
void RequestReservations(SaDataHob& hob) {
  auto& [dmaProtected, second] = hob.Reservations;
  dmaProtected.Kind = SaMemoryReservation::Placement::Top;
  second.Kind = SaMemoryReservation::Placement::Bottom;

  const auto security = LocateConfigBlock<CpuSecurityPreMemConfig>();
  const auto txt = LocateConfigBlock<TxtPreMemConfig>();
  if (!security) return;
  if ((*security)->Flags.TxtEnable && txt) dmaProtected.SizeMb = static_cast<u8>((*txt)->DprSize / MiB);
  second.SizeMb = SecondReservationMb(**security);
}

void CopyPegPads(const PegGpioConfig& gpio, SaDataHob& hob) {
  for (const usize index : Indexes(gpio.Ports.size())) {
    const PegGpioConfig::Port& port = gpio.Ports[index];
    if (port.Mode == 0) continue;
    const auto number = [&](u32 pad) { return port.Mode == PegGpioConfig::Port::PadsGiven ? pad : 0; };
    hob.Ports[index] = {
        .Mode = port.Mode,
        .Pad1 = {port.Pad1.Byte0, number(port.Pad1.Number), port.Pad1.Byte1},
        .Pad2 = {port.Pad2.Byte0, number(port.Pad2.Number), port.Pad2.Byte1},
        .Pad3Number = number(port.Pad3Number),
    };
    hob.PortSettings[index] = gpio.PortSettings[index];
    if (index == 0) hob.Port0Settings = gpio.Port0Settings;
  }
}

}  // namespace

void CreateSaHobs(const HostBridgePreMemConfig& hostBridge) {
  if (auto* status = CreateHobData<SaStatusHob>()) status->TsegHiddenSize = hostBridge.TsegHiddenSize;
  CreateHobData<PegEqualizationHob>();
  if (auto* data = CreateHobData<SaDataHob>()) RequestReservations(*data);
}

void SaFillConfigHob(const PegGpioConfig* gpio, const HostBridgePreMemConfig& hostBridge) {
  if (auto* hob = FindHobData<SaDataHob>()) {
    hob->HobByte = hostBridge.HobByte;
    hob->HobWords = hostBridge.HobWords;
    if (gpio != nullptr) CopyPegPads(*gpio, *hob);
  }
  if (hostBridge.IgdSubsystemIdBits != 0) {
    IgdPci.Write<PciSubsystemId>(IgdPci.Read<PciSubsystemId>() | hostBridge.IgdSubsystemIdBits);
  }
}

}  // namespace vey
