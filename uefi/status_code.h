// Progress and error reports in DXE.
#pragma once

#include "uefi/common.h"

namespace vey {

// The data follows.
struct StatusCodeData {
  u16 HeaderSize;
  u16 Size;  // without this header
  Guid Type;
};
static_assert(sizeof(StatusCodeData) == 20);

struct StatusCodeProtocol {
  static constexpr Guid Id = "D2B2B828-0826-48A7-B3DF-983C006024F0"_guid;
  Status (*Report)(StatusCodeType type, u32 value, u32 instance, const Guid* caller, const StatusCodeData* data);
};

}  // namespace vey
