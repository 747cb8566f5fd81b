// From an entry of the legacy BIOS's table to a UEFI device and a boot option.
#pragma once

#include "dxe/boot_flow/lib/load_option.h"
#include "uefi/legacy_bios.h"

namespace vey {

// InvalidParameter when no UEFI device corresponds to the entry.
Result<BootLoadOption> BuildLegacyOption(const BbsEntry& entry, u16 index);

enum class DriveBus { Internal, Usb };

bool IsBootableCdInDrive(const BbsEntry& entry, DriveBus bus);

}  // namespace vey
