#pragma once

#include "base/hardware.h"

namespace vey {

inline constexpr u16 PostCodePort = 0x80;

// The high byte names the area: 0x0A system agent, 0x0B PCH, 0x0C CPU, 0x0E ME, 0xDD memory.
inline void PostCode(u16 code) {
  IoWrite<u8>(PostCodePort + 1, code >> 8);
  IoWrite<u8>(PostCodePort, code & 0xFF);
}

}  // namespace vey
