// The settings of the PEG silicon before the links train, and after.
#pragma once

#include "pei/include/host_bridge.h"
#include "pei/silicon_init/peg/ports.h"

namespace vey {

// Reads the windows that the host bridge has open.
inline PegSiliconOps BuildPegSiliconOps(const SaPcieConfig& policy, const HostBridgePreMemConfig& hostBridge) {
  return {policy, ReadWindow<DmiBarAddress>(), ReadWindow<MchBarAddress>(), {hostBridge.GdxcBar}};
}

// --- Before training

void PreparePorts(const PcieLinkOps& peg);
void SetMaxLinkCapabilities(const PcieLinkOps& peg, bool gen3Allowed);
void ConfigureLaneSelect(const SaPcieConfig& policy);
void ClearHsioPegBit();
void PrepareEnabledPorts(const SaPcieConfig& policy);

// --- For a link that does not come up

void SetLaneBundleOverride(const PegPortRecord& port, bool enable);
void SetPortControl25C(const PegPortRecord& port);

// --- After training

void FinishPort(const PegPortRecord& port);
void PowerDownUnusedLanes(const PegPortRecord& port);

// Takes the links down, powers their lanes off and removes the functions. Function 0 stays while another one does.
void DisablePorts(const PcieLinkOps& peg, u8 functions);

void ProgramMchPegSettings(const PcieLinkOps& peg, u8 disabledFunctions);
void FinalizePeg(const PcieLinkOps& peg);

}  // namespace vey
