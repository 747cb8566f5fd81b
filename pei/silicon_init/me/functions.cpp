#include "pei/silicon_init/me/functions.h"

#include <optional>

#include "base/poll.h"
#include "pei/silicon_init/me/heci_registers.h"
#include "pei/silicon_init/pch/pmc.h"

namespace vey {
namespace {

struct PowerState : Register<0x54, u16> {
  static constexpr u16 D3Hot = 3;
};

// Behind a HECI function's BAR.
struct D0i3Control : Register<0x800> {
  static constexpr Bit<0> InProgress{};
  static constexpr Bit<2> Idle{};
};

// In PWRM.
struct PmcMeControl : Register<0x620> {
  static constexpr Bit<31> Enable{};
};

constexpr auto Decoding(bool on) { return PciCommand::MemoryDecode(on) | PciCommand::BusMaster(on); }

std::optional<MmioBlock> ProgrammedBar(MmioBlock config) {
  const u32 bar = config.Read<HeciBar>();
  if (bar == MeAbsent || HeciBar::BaseOf(bar) == 0) return std::nullopt;
  return MmioBlock{HeciBar::BaseOf(bar)};
}

void WaitForD0i3Change(MmioBlock registers) {
  constexpr u32 LimitMs = 5000;
  PollUpTo(LimitMs, 1000, [&] { return !D0i3Control::InProgress.IsSet(registers.Read<D0i3Control>()); });
}

}  // namespace

void HeciSetTemporaryBar(HeciDevice device, u32 base) {
  const MmioBlock config = HeciPci(device);
  if (!IsPciFunctionPresent(config)) return;
  config.Write<PciCommand>(0);
  config.Write<HeciBar>(base | 1);  // the bit is read-only
  config.Write<HeciBarHigh>(0);
  config.Write<PciCommand>(Decoding(true));
}

void HeciDeviceExitD0i3(HeciDevice device) {
  const MmioBlock config = HeciPci(device);
  if (!IsPciFunctionPresent(config)) return;
  const auto registers = ProgrammedBar(config);
  if (!registers) return;

  const u8 command = config.Read<PciCommandByte>();
  if (!PciCommand::MemoryDecode.IsSet(command)) {
    config.Write<PciCommandByte>(With(command, PciCommand::MemoryDecode(true)));
  }
  if (D0i3Control::Idle.IsSet(registers->Read<D0i3Control>())) {
    WaitForD0i3Change(*registers);
    registers->Update<D0i3Control>(D0i3Control::Idle(false));
    WaitForD0i3Change(*registers);
  }
  config.Write<PciCommandByte>(command);
}

void HeciDeviceEnterD0i3(HeciDevice device) {
  const MmioBlock config = HeciPci(device);
  if (!IsPciFunctionPresent(config) || config.Read<HeciInterruptDelivery>() != 0) return;

  config.Update<PciCommand>(Decoding(true));
  if (const auto registers = ProgrammedBar(config)) registers->Update<D0i3Control>(D0i3Control::Idle(true));
  config.Update<PciCommand>(Decoding(false));
}

// A function must be idle before the fabric cuts it off, and reachable before it can be woken.
void MeDisableFunction(MeFunction function, bool enable) {
  if (function == MePmcFunction) {
    if (const auto pwrm = PwrmRegisters()) pwrm->Update<PmcMeControl>(PmcMeControl::Enable(enable));
    return;
  }
  const HeciDevice device{std::to_underlying(function)};
  const bool isHeci = function != MeFunction::Ider && function != MeFunction::Kt;
  if (enable) {
    PsfEnableMeFunction(function);
    if (isHeci) HeciDeviceExitD0i3(device);
  } else {
    isHeci ? HeciDeviceEnterD0i3(device) : HeciPci(device).Write<PowerState>(PowerState::D3Hot);
    PsfDisableMeFunction(function);
  }
}

}  // namespace vey
