#include "pei/silicon_init/peg/recovery.h"

#include "pei/silicon_init/pch/gpio.h"
#include "pei/silicon_init/peg/equalization.h"
#include "pei/silicon_init/peg/link_ops.h"

namespace vey {
namespace {

Status SetResetPin(u32 pad, bool level) {
  return IsError(GpioSetOutputValue(pad, level)) ? Status::Unsupported : Status::Success;
}

void SetAllLinksDisabled(bool disable) {
  for (const u8 function : Indexes(PegPortCount)) SetLinkDisable(function, disable);
}

// Trains for this width alone.
Status RestoreLinkWidth(const PegPortRecord& port, u8 width) {
  if (GetLinkWidth(port) >= width) return Status::Success;
  port.Config().Update<LaneEnable>(LaneEnable::Widths(width));
  RestartLink(port);
  const Status trained = WaitForLinkTrained(port);
  port.Config().Update<LaneEnable>(LaneEnable::Widths(LaneEnable::Widths.Max));
  RETURN_IF_ERROR(trained);
  return GetLinkWidth(port) == width ? Status::Success : Status::DeviceError;
}

bool Retrains(const PegPortRecord& port) {
  RetrainLink(port);
  return !IsError(WaitForLinkTrained(port));
}

Status EndpointResetRecovery(PcieLinkOps& peg, const PegPortRecord& port, LinkShape wanted) {
  peg.RecoveredByReset = true;
  const Status status = ResetEndpoint(peg, port);
  return GetLinkWidth(port) < wanted.Width || GetLinkSpeed(port) < wanted.Speed ? Status::Timeout : status;
}

}  // namespace

Status DriveEndpointReset(const SaPcieConfig& policy, ResetSignal signal) {
  if (policy.EndpointResetAllowed == 0) return Status::Unsupported;
  const bool assertedLevel = HasBit(policy.EndpointResetLevel, 0);
  return SetResetPin(policy.EndpointResetPad, signal == ResetSignal::Assert ? assertedLevel : !assertedLevel);
}

Status PulseEndpointReset(const SaPcieConfig& policy) {
  SetAllLinksDisabled(true);
  const Status asserted = DriveEndpointReset(policy, ResetSignal::Assert);
  if (!IsError(asserted)) MicrosecondDelay(EndpointResetUs);
  SetAllLinksDisabled(false);
  RETURN_IF_ERROR(asserted);
  return DriveEndpointReset(policy, ResetSignal::Release);
}

Status ResetEndpoint(const PcieLinkOps& peg, const PegPortRecord& port) {
  for (const PegPortRecord& other : peg.Ports()) SetEqualizationBypass(other, true);
  RETURN_IF_ERROR(PulseEndpointReset(peg.Policy));
  if (!PollLink([&] { return LinkStatus2::EqualizationComplete.IsSet(port.Capability().Read<LinkStatus2>()); })) {
    return Status::Timeout;
  }
  WaitForPortLinkActive(port);
  return Status::Success;
}

Status RecoverLink(PcieLinkOps& peg, const PegPortRecord& port, LinkShape wanted) {
  if (IsError(RestoreLinkWidth(port, wanted.Width))) RETURN_IF_ERROR(EndpointResetRecovery(peg, port, wanted));
  if (GetLinkSpeed(port) < wanted.Speed && (!Retrains(port) || GetLinkSpeed(port) < wanted.Speed)) {
    RETURN_IF_ERROR(EndpointResetRecovery(peg, port, wanted));
  }
  if (!IsError(WaitForLinkTrained(port)) || Retrains(port)) return Status::Success;
  return EndpointResetRecovery(peg, port, wanted);
}

}  // namespace vey
