#include "pei/memory_init/controller/register_access.h"

namespace vey::mem {

u32 McRead32(MemInitContext& context, u32 offset) {
  ++context.Outputs.McReadCount;
  return context.Host().HostMmioRead32(context.Inputs.MchBar + offset);
}

u64 McRead64(MemInitContext& context, u32 offset) {
  ++context.Outputs.McReadCount;
  return context.Host().HostMmioRead64(context.Inputs.MchBar + offset);
}

void McWrite8(MemInitContext& context, u32 offset, u8 value) {
  ++context.Outputs.McWriteCount;
  context.Host().HostMmioWrite8(context.Inputs.MchBar + offset, value);
}

void McWrite32(MemInitContext& context, u32 offset, u32 value) {
  ++context.Outputs.McWriteCount;
  context.Host().HostMmioWrite32(context.Inputs.MchBar + offset, value);
}

void McWrite64(MemInitContext& context, u32 offset, u64 value) {
  ++context.Outputs.McWriteCount;
  context.Host().HostMmioWrite64(context.Inputs.MchBar + offset, value);
}

u32 ReadConfigThroughPorts(MemInitContext& context, u8 offset, u8 device, u8 function) {
  const MemInitHostCalls& host = context.Host();
  host.HostIoWrite32(context.Config().IndexPort, host.HostGetPciCf8Address(0, device, function, offset));
  return host.HostIoRead32(context.Config().DataPort);
}

}  // namespace vey::mem
