// Fills in the values of the System Information pages, once per boot.
#pragma once

#include "dxe/include/setup_strings.h"
#include "uefi/smbios.h"

namespace vey {

void FillSystemInformation(Event event, void* context);

// A text that could not be had leaves its slot as it is.
inline Status WriteSlot(const SetupStringWriterProtocol& writer, u32 slot, const PoolString& text) {
  return text ? writer.SetString(slot, text.Get()) : Status::NotFound;
}

}  // namespace vey
