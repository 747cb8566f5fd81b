#include "base/field.h"
#include "base/hardware.h"

namespace vey {

// The time-stamp counter runs at the processor's base frequency.
u32 TimeStampCounterMhz() {
  constexpr u32 FrequencyLeaf = 0x16;
  constexpr Field<15, 0> BaseMhz;
  return BaseMhz.Get(Cpuid(FrequencyLeaf).Eax);
}

void MicrosecondDelay(u32 microseconds) {
  const u64 ticks = u64{microseconds} * TimeStampCounterMhz();
  const u64 start = ReadTimeStampCounter();
  while (ReadTimeStampCounter() - start < ticks) {
  }
}

}  // namespace vey
