// The memory devices on the System Information pages.
#pragma once

#include "dxe/setup_pages/system_information.h"

namespace vey {

void FillMemorySlots(const SmbiosProtocol& table, const SetupStringWriterProtocol& writer);

}  // namespace vey
