// The power management controller and its ACPI registers.
#pragma once

#include "pei/include/address_map.h"
#include "uefi/status.h"

namespace vey {

// --- In the ACPI I/O block

struct Pm1Status : Register<0x00, u16> {
  static constexpr Bit<8> PowerButton{};
  static constexpr Bit<15> Wake{};
};

struct Pm1Control : Register<0x04, u16> {
  static constexpr Field<12, 10> SleepType{};
  static constexpr Bit<13> SleepEnable{};
  static constexpr u32 S3 = 5, S4 = 6, S5 = 7;
};

struct PmTimer : Register<0x08> {
  static constexpr Field<23, 0> Ticks{};  // at 3.58 MHz
};

// --- In configuration space

struct PmcGeneralA : Register<0xA0> {
  static constexpr Bit<21> DramInSelfRefresh{};
  static constexpr Bit<23> DramInitialized{};
};

struct PmcResetOptions : Register<0xAC> {
  static constexpr Bit<18> Bit18{};
  static constexpr Bit<20> GlobalReset{};  // the next write to the reset port takes the ME down too
};

// Unsupported without a PMC.
Result<u16> GetAcpiIoBase();
Result<u32> GetPmcMmioBase();

// The blocks at those bases. A base of 0 is no window: Unsupported too.
Result<IoBlock> AcpiRegisters();
Result<MmioBlock> PwrmRegisters();

// Unsupported without a PMC, or once DMI decoding is locked. The ACPI base is a nonzero multiple of 256.
Status SetAcpiIoBase(u16 base);
Status SetPmcMmioBase();

bool IsResumeFromS3OrS4();

}  // namespace vey
