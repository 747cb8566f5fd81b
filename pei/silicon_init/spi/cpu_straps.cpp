#include "pei/silicon_init/spi/cpu_straps.h"

#include "pei/include/silicon_ppis.h"
#include "pei/silicon_init/spi/spi_registers.h"

namespace vey {
namespace {

struct StrapLock : Register<0xF0> {
  static constexpr Bit<0> Locked{};
};
struct StrapControl : Register<0xF4> {
  static constexpr Bit<0> Overridden{};
};
struct StrapOverride : Register<0xF8, u16> {};

Result<u16> ReadFromDescriptor() {
  const auto spi = LocatePpi<SpiFlashPpi>();
  u16 straps = 0;
  if (!spi || IsError((*spi)->ReadCpuSoftStrap(*spi, 0, sizeof(straps), &straps))) return Failure(Status::Unsupported);
  return straps;
}

}  // namespace

Result<u16> CpuStrapAccess(CpuStrapAction action, u16 straps) {
  const MmioBlock spi = SpiRegisters();
  switch (action) {
    case CpuStrapAction::Read:
      if (StrapControl::Overridden.IsSet(spi.Read<StrapControl>())) return spi.Read<StrapOverride>();
      return ReadFromDescriptor();
    case CpuStrapAction::Override:
      spi.Write<StrapOverride>(straps);
      spi.Update<StrapControl>(StrapControl::Overridden(true));
      [[fallthrough]];
    case CpuStrapAction::Lock: spi.Update<StrapLock>(StrapLock::Locked(true));
  }
  return straps;
}

}  // namespace vey
