#include "pei/silicon_init/pch/pmc.h"

#include "pei/silicon_init/pch/identity.h"
#include "pei/silicon_init/pch/sideband.h"

namespace vey {
namespace {

constexpr u32 AcpiWindowSize = 256;

struct AcpiBaseAddress : Register<0x40, u16> {
  static constexpr Field<1, 0> Attributes{};
  static constexpr Field<15, 2> Base{};
};
struct DecodeEnables : Register<0x44> {
  static constexpr Bit<7> Acpi{};
  static constexpr Bit<8> Pwrm{};
};
struct PwrmBaseAddress : Register<0x48> {
  static constexpr Field<31, 16> Base{};
};

// DMI forwards each of the two windows to the PMC by a range and a destination of its own.
struct DmiPwrmRange : Register<0x27AC> {
  static constexpr Field<15, 0> Base{};
  static constexpr Field<31, 16> Limit{};
};
struct DmiPwrmDestination : Register<0x27B0> {
  static constexpr Bit<31> Enable{};
};
struct DmiAcpiRange : Register<0x27B4> {
  static constexpr u32 Enable256Bytes = 0x00FC0001;
};
struct DmiAcpiDestination : Register<0x27B8> {};

u32 PmcDestinationId() { return IsPchLp() ? 0x23A0 : 0x23A8; }

bool CanMoveWindows() { return !IsDmiDecodeLocked() && IsPciFunctionPresent(PmcPci); }

}  // namespace

Result<u16> GetAcpiIoBase() {
  if (!IsPciFunctionPresent(PmcPci)) return Failure(Status::Unsupported);
  return PmcPci.Read<AcpiBaseAddress>() & AcpiBaseAddress::Base.Mask;
}

Result<u32> GetPmcMmioBase() {
  if (!IsPciFunctionPresent(PmcPci)) return Failure(Status::Unsupported);
  return PmcPci.Read<PwrmBaseAddress>() & PwrmBaseAddress::Base.Mask;
}

Result<IoBlock> AcpiRegisters() {
  if (const u16 base = GetAcpiIoBase().value_or(0)) return IoBlock{base};
  return Failure(Status::Unsupported);
}

Result<MmioBlock> PwrmRegisters() {
  if (const u32 base = GetPmcMmioBase().value_or(0)) return MmioBlock{base};
  return Failure(Status::Unsupported);
}

Status SetAcpiIoBase(u16 base) {
  if (base == 0 || base % AcpiWindowSize != 0) return Status::InvalidParameter;
  if (!CanMoveWindows()) return Status::Unsupported;

  PmcPci.Update<DecodeEnables>(DecodeEnables::Acpi(false));
  PmcPci.AndOr<u16>(AcpiBaseAddress::Offset, AcpiBaseAddress::Attributes.Mask, base);
  PmcPci.Update<DecodeEnables>(DecodeEnables::Acpi(true));

  PchDmi.Write<DmiAcpiRange>(base + DmiAcpiRange::Enable256Bytes);
  PchDmi.Write<DmiAcpiDestination>(PmcDestinationId());
  return Status::Success;
}

Status SetPmcMmioBase() {
  constexpr u32 Page = PwrmBaseAddress::Base.Get(PwrmBase);
  if (!CanMoveWindows()) return Status::Unsupported;

  PmcPci.Update<DecodeEnables>(DecodeEnables::Pwrm(false));
  PmcPci.Update<PwrmBaseAddress>(PwrmBaseAddress::Base(Page));
  PmcPci.Update<DecodeEnables>(DecodeEnables::Pwrm(true));

  PchDmi.Write<DmiPwrmRange>(DmiPwrmRange::Base(Page) | DmiPwrmRange::Limit(Page));
  PchDmi.Write<DmiPwrmDestination>(With(PmcDestinationId(), DmiPwrmDestination::Enable(true)));
  return Status::Success;
}

bool IsResumeFromS3OrS4() {
  const auto acpi = AcpiRegisters();
  if (!acpi || !Pm1Status::Wake.IsSet(acpi->Read<Pm1Status>())) return false;
  const u32 type = Pm1Control::SleepType.Get(acpi->Read<Pm1Control>());
  return type == Pm1Control::S3 || type == Pm1Control::S4;
}

}  // namespace vey
