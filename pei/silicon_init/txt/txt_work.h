// The facts that a launch of the BIOS ACM needs, gathered and checked.
#pragma once

#include "pei/include/address_map.h"
#include "pei/include/silicon_hobs.h"
#include "uefi/status.h"

namespace vey {

inline constexpr MmioBlock TxtRegisters{TxtBase};

struct TpmInterface : Register<0x800> {
  static constexpr Field<18, 16> Select{};
};

// The TPM is the one inside the ME, whose word on establishment does not count.
inline bool IsFirmwareTpmSelected() {
  return TpmInterface::Select.Get(TxtRegisters.Read<TpmInterface>()) == TpmInterface::Select.Max;
}

struct TxtWork {
  TxtInfoHob* Hob = nullptr;
  u32 AcmBase = 0;
  u32 ApStartupCode = 0;  // stays 0 unless the ACM is fit to be launched
};

// Finds or builds the HOB, validates the ACM and enables the local APIC. Unsupported, with TXT marked as off in the
// HOB, when any of it fails.
Status TxtWorkInit(TxtWork& work);

// The status of the lookup of TxtPrerequisitePpi; a failure is noted in the HOB.
Status TxtCheckPrerequisite(const TxtWork& work);

}  // namespace vey
