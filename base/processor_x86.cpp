// The part of the hardware seam that the 64-bit images have too.
#include "base/hardware.h"

namespace vey {

u64 ReadMsr(u32 index) {
  u32 low, high;
  asm volatile("rdmsr" : "=a"(low), "=d"(high) : "c"(index));
  return u64{high} << 32 | low;
}

void WriteMsr(u32 index, u64 value) {
  asm volatile("wrmsr" : : "c"(index), "a"(static_cast<u32>(value)), "d"(static_cast<u32>(value >> 32)) : "memory");
}

CpuidResult Cpuid(u32 leaf, u32 subleaf) {
  CpuidResult result;
  asm volatile("cpuid"
               : "=a"(result.Eax), "=b"(result.Ebx), "=c"(result.Ecx), "=d"(result.Edx)
               : "a"(leaf), "c"(subleaf));
  return result;
}

u64 ReadTimeStampCounter() { return __builtin_ia32_rdtsc(); }

}  // namespace vey
