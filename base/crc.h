#pragma once

#include "base/bytes.h"

namespace vey {

// The CRC-32 of IEEE 802.3.
constexpr u32 Crc32(ByteView bytes) {
  constexpr u32 ReflectedPolynomial = 0xEDB88320;
  u32 crc = ~0u;
  for (const u8 byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (crc & 1 ? ReflectedPolynomial : 0);
  }
  return ~crc;
}

// The CRC-16 of the SPD standards.
constexpr u16 Crc16(ByteView bytes) {
  constexpr u16 Polynomial = 0x1021;
  u16 crc = 0;
  for (const u8 byte : bytes) {
    crc ^= byte << 8;
    for (int bit = 0; bit < 8; ++bit) crc = static_cast<u16>(crc << 1 ^ (crc & 0x8000 ? Polynomial : 0));
  }
  return crc;
}

}  // namespace vey
