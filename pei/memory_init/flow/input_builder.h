// Turns the silicon policy into the inputs of the steps.
#pragma once

#include "pei/include/cpu_config.h"
#include "pei/include/sa_config.h"
#include "pei/memory_init/context.h"

namespace vey::mem {

// The config blocks that memory init reads.
struct MemInitPolicy {
  MemoryConfig& Memory;
  MemoryHostCallsConfig& HostCalls;
  const HostBridgePreMemConfig& HostBridge;
  const GraphicsPreMemConfig& Graphics;
  const CpuSecurityPreMemConfig* Security;  // may be absent
};

// Back to the standard profile, at the voltage and frequency that the SPD asks for.
void ClearOverclocking(MemoryConfig& config);

// Reads the SPD images too, as far as the mode needs them. The processor must have been decoded.
void BuildMemInitInputs(MemInitContext& context, const MemInitPolicy& policy, PiBootMode piBootMode,
                        MemInitBootMode mode);

}  // namespace vey::mem
