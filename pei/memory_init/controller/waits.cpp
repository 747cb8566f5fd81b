#include "pei/memory_init/controller/waits.h"

namespace vey::mem {
namespace {

constexpr u32 ShortestHpetDelay = 5 * TicksPerMicrosecond;
constexpr u32 HpetMainCounter = 0xF0;

// Reading it takes about two ticks and has no side effect.
struct HarmlessRegister : McRegister<0x4340> {};
constexpr u32 TicksPerRead = 2;

}  // namespace

void McDelay(MemInitContext& context, u32 ticks) {
  if (ticks < ShortestHpetDelay) {
    for (u32 waited = 0; waited < ticks; waited += TicksPerRead) McRead<HarmlessRegister>(context);
    return;
  }
  const auto now = [&] { return context.Host().HostMmioRead32(context.Inputs.HpetBase + HpetMainCounter); };
  const u32 start = now();
  while (now() - start < ticks) {
  }
}

}  // namespace vey::mem
