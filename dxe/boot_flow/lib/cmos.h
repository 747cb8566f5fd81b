// The upper bank of the CMOS.
#pragma once

#include "base/field.h"

namespace vey {

struct FastBootCmosFlag {
  static constexpr u8 Index = 0x6B;
  static constexpr Bit<0> Requested{};
};

// A hot key that the platform acts on after the next reset.
struct PendingHotKeyCmos {
  static constexpr u8 ShiftClassIndex = 0x6C;  // 0 none, 1 Shift, 2 Ctrl, 4 Alt
  static constexpr u8 ScanCodeIndex = 0x6D;
  static constexpr u8 CharacterIndex = 0x6E;
};

u8 ReadCmosByte(u8 index);

// Refreshes the checksum when it covers this byte.
void WriteCmosByte(u8 index, u8 value);
void UpdateCmosChecksum();

inline void SetFastBootCmosFlag(bool requested) {
  const u8 flags = ReadCmosByte(FastBootCmosFlag::Index);
  WriteCmosByte(FastBootCmosFlag::Index, With(flags, FastBootCmosFlag::Requested(requested)));
}

}  // namespace vey
