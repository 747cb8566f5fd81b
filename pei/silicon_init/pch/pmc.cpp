#include "pei/silicon_init/pch/pmc.h"

namespace vey {
namespace {

struct AcpiBaseAddress : Register<0x40, u16> {
  static constexpr Field<1, 0> Attributes{};
};

}  // namespace

Result<u16> GetAcpiIoBase() {
  if (!IsPciFunctionPresent(PmcPci)) return Failure(Status::Unsupported);
  return With(PmcPci.Read<AcpiBaseAddress>(), AcpiBaseAddress::Attributes(0));
}

}  // namespace vey
