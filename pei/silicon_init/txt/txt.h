// Trusted execution before memory: the hand-off block for later phases, and the launches of the BIOS ACM.
#pragma once

#include "uefi/pei_services.h"

namespace vey {

// The callback on TxtInitTriggerPpi. When memory may hold secrets it launches the ACM or resets, and does not return.
Status TxtNotifyEntry(const PeiServices** services, const NotifyDescriptor* descriptor, void* ppi);

// For the end of memory init. Does not return when the ACM has a check to make; else Unsupported.
Status TxtLaunchAcmCheck();

// In acm_launch.S. They take the addresses of the ACM and of the start-up code from the TXT registers.
extern "C" [[noreturn]] void TxtAcmEntry0();
extern "C" [[noreturn]] void TxtAcmEntry7();

}  // namespace vey
