// The names under which devices appear in the boot order. An option is recognised by its name too, so a lack of memory
// is an error here and never a plainer name.
#pragma once

#include "uefi/text.h"

namespace vey {

Result<PoolString> DescribeBlockDevice(Handle device);
Result<PoolString> DescribeLoadFileDevice(Handle device);

}  // namespace vey
