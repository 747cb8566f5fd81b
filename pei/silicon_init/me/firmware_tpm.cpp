#include "pei/silicon_init/me/firmware_tpm.h"

#include "pei/include/silicon_hobs.h"
#include "pei/silicon_init/me/heci_registers.h"
#include "pei/silicon_init/me/me_status.h"

namespace vey {
namespace {

constexpr MmioBlock Tpm{TpmBase};

struct LocalityState : Register<0x00> {
  static constexpr Bit<1> Assigned{};
  static constexpr Field<4, 2> Active{};
  static constexpr Bit<7> Valid{};
};
struct LocalityControl : Register<0x08> {
  static constexpr Bit<0> RequestAccess{};
};
struct ControlRequest : Register<0x40> {
  static constexpr Bit<0> CommandReady{};
};
struct ControlStatus : Register<0x44> {
  static constexpr Bit<0> Error{};
  static constexpr Bit<1> Idle{};
};
struct ControlStart : Register<0x4C> {
  static constexpr Bit<0> Running{};
  static constexpr u32 Handshake = 3;
};
struct CommandBuffer : Register<0x80> {};

constexpr u32 FirmwareLimitUs = 90'000;
constexpr u32 LocalityLimitUs = 750'000;
constexpr u32 CommandLimitUs = 200'000;

bool Poll(u32 limitUs, auto done) {
  constexpr u32 StepUs = 140;
  for (u32 waited = 0; !done(); waited += StepUs) {
    if (waited >= limitUs) return false;
    MicrosecondDelay(StepUs);
  }
  return true;
}

bool IsFirmwareReady() {
  const u32 status = ReadMeStatusRegister64();
  return status != MeAbsent && MeStatus4::TpmReady.IsSet(status);
}

constexpr bool HoldsLocality0(u32 state) {
  return LocalityState::Assigned.IsSet(state) && LocalityState::Active.Get(state) == 0;
}

bool RequestLocality0() {
  Tpm.Write<LocalityControl>(LocalityControl::RequestAccess(true));
  return Poll(LocalityLimitUs, [] {
    const u32 state = Tpm.Read<LocalityState>();
    return LocalityState::Valid.IsSet(state) && HoldsLocality0(state);
  });
}

bool MakeReadyForCommand() {
  const u32 status = Tpm.Read<ControlStatus>();
  if (ControlStatus::Error.IsSet(status)) return false;
  if (!ControlStatus::Idle.IsSet(status)) return true;
  Tpm.Write<ControlRequest>(ControlRequest::CommandReady(true));
  return Poll(CommandLimitUs, [] { return !ControlRequest::CommandReady.IsSet(Tpm.Read<ControlRequest>()); });
}

}  // namespace

void PttHandshake(u32 value) {
  CreateHobData<PttHandshakeHob>();
  auto* hob = FindHobData<PttHandshakeHob>();
  if (hob == nullptr) return;
  hob->Value = value;

  if (!Poll(FirmwareLimitUs, IsFirmwareReady)) return;
  hob->LocalityState = Tpm.Read<LocalityState>();
  if (!HoldsLocality0(hob->LocalityState) && !RequestLocality0()) return;
  if (!MakeReadyForCommand()) return;

  Tpm.Write<CommandBuffer>(value);
  Tpm.Write<ControlStart>(ControlStart::Handshake);
  Poll(CommandLimitUs, [] { return !ControlStart::Running.IsSet(Tpm.Read<ControlStart>()); });
}

}  // namespace vey
