#include "pei/silicon_init/cpu/prmrr.h"

#include "base/hardware.h"
#include "pei/silicon_init/cpu/identity.h"

namespace vey {
namespace {

constexpr u32 PrmrrBaseMsr = 0x2F4;
struct PrmrrMask {
  static constexpr u32 Msr = 0x2F5;
  static constexpr Bit<10> Lock{};
  static constexpr Bit<11> Valid{};
  static constexpr Field<63, 12> Pages{};
};

u32 PhysicalAddressWidth() {
  constexpr u32 HighestExtendedLeaf = 0x80000000;
  constexpr u32 AddressSizeLeaf = 0x80000008;
  constexpr Field<7, 0> PhysicalBits;
  constexpr u32 DefaultWidth = 36;
  if (Cpuid(HighestExtendedLeaf).Eax < AddressSizeLeaf) return DefaultWidth;
  return PhysicalBits.Get(Cpuid(AddressSizeLeaf).Eax);
}

bool IsLocked() { return PrmrrMask::Lock.IsSet(ReadMsr(PrmrrMask::Msr)); }

}  // namespace

u32 SetUncorePrmrr(u32 base, u32 size) {
  if (!MtrrCapabilities::Prmrr.IsSet(ReadMsr(MtrrCapabilities::Msr)) || IsLocked()) return 0;

  u64 mask = PrmrrMask::Lock.Mask;
  if (size != 0) {
    const u64 addressable = (u64{1} << PhysicalAddressWidth()) - 1;
    mask |= (addressable & PrmrrMask::Pages.Mask & ~u64{size - 1}) | PrmrrMask::Valid.Mask;
    WriteMsr(PrmrrBaseMsr, base);
  }
  WriteMsr(PrmrrMask::Msr, mask);
  return 0;
}

}  // namespace vey
