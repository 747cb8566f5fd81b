// The start of a configuration string: "GUID=<32 digits>&NAME=<4 digits a character>&".
#pragma once

#include "uefi/text.h"
#include "uefi/variables.h"

namespace vey {

struct ConfigHeader {
  Guid Vendor;
  PoolString Name;

  VariableId Variable() const { return {Name.Get(), Vendor}; }
};

// Any failure gives InvalidParameter.
Result<ConfigHeader> ParseConfigHeader(Text configuration);

}  // namespace vey
