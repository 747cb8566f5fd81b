#include "pei/silicon_init/txt/smx.h"

#include "pei/include/address_map.h"
#include "pei/silicon_init/cpu/identity.h"

namespace vey {
namespace {

struct TpmAccess : Register<0x00, u8> {
  static constexpr Bit<0> NotEstablished{};
  static constexpr Bit<7> Valid{};
  static constexpr u8 NoTpm = 0xFF;
};

}  // namespace

bool TxtIsSmxSupported() { return CpuFeatureLeaf::EcxSmx.IsSet(Cpuid(CpuFeatureLeaf::Number).Ecx); }

// GETSEC faults unless CR4 allows it.
u32 TxtGetSecCapabilities() {
  constexpr Bit<14> SmxEnable;
  constexpr u32 CapabilitiesLeaf = 0;
  if (!TxtIsSmxSupported()) return 0;
  const u32 cr4 = ReadCr4();
  WriteCr4(With(cr4, SmxEnable(true)));
  const u32 capabilities = GetSec(CapabilitiesLeaf, 0);
  WriteCr4(cr4);
  return capabilities;
}

bool TxtIsPlatformCapable() { return SecCapabilities::Chipset.IsSet(TxtGetSecCapabilities()); }

bool WaitTpmAccessValid() {
  constexpr u32 Polls = 750, IntervalUs = 1000;
  for (u32 poll = 0; poll < Polls; ++poll) {
    const u8 access = MmioBlock{TpmBase}.Read<TpmAccess>();
    if (access == TpmAccess::NoTpm) return false;
    if (TpmAccess::Valid.IsSet(access)) return !TpmAccess::NotEstablished.IsSet(access);
    MicrosecondDelay(IntervalUs);
  }
  return false;
}

}  // namespace vey
