// The power management controller and its ACPI registers.
#pragma once

#include "pei/include/address_map.h"
#include "uefi/status.h"

namespace vey {

struct Pm1Status : Register<0x00, u16> {
  static constexpr Bit<15> Wake{};
};

struct Pm1Control : Register<0x04, u16> {
  static constexpr Field<12, 10> SleepType{};
  static constexpr u32 S5 = 7;
};

// Unsupported without a PMC.
Result<u16> GetAcpiIoBase();

}  // namespace vey
