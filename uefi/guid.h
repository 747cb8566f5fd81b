#pragma once

#include <array>

#include "base/types.h"

namespace vey {

struct Guid {
  u32 Data1;
  u16 Data2;
  u16 Data3;
  std::array<u8, 8> Data4;

  constexpr bool operator==(const Guid&) const = default;
};
static_assert(sizeof(Guid) == 16);

void MalformedGuid();  // Never defined: calling it stops the compilation.

// "C133FE57-17C7-4B09-8B3C-97C189D0AB8D"_guid
consteval Guid operator""_guid(const char* text, usize length) {
  if (length != 36) MalformedGuid();
  const auto hex = [&text](int digits) {
    if (*text == '-') ++text;
    u32 value = 0;
    for (; digits > 0; --digits, ++text) {
      const bool decimal = *text >= '0' && *text <= '9';
      if (!decimal && (*text < 'A' || *text > 'F')) MalformedGuid();
      value = value * 16 + (decimal ? *text - '0' : *text - 'A' + 10);
    }
    return value;
  };
  Guid guid{hex(8), static_cast<u16>(hex(4)), static_cast<u16>(hex(4)), {}};
  for (u8& byte : guid.Data4) byte = hex(2);
  return guid;
}

}  // namespace vey
