// The private registers of the PCH's units: 64 KiB of the sideband window for each port.
#pragma once

#include "base/register.h"
#include "uefi/status.h"

namespace vey {

// InvalidParameter unless the offset is a multiple of the size. A size other than 1, 2 or 4 makes no access.
Result<u32> SidebandRead(u8 port, u16 offset, u8 size);
Status SidebandWrite(u8 port, u16 offset, u8 size, u32 value);
Status SidebandAndOr32(u8 port, u16 offset, u32 keep, u32 set);
Status SidebandAndOr8(u8 port, u16 offset, u8 keep, u8 set);

// Typed access to the registers of a port, or of one lane or device in it. An aligned access cannot fail.
struct SidebandBlock {
  u8 Port;
  u16 Base = 0;

  constexpr SidebandBlock At(u32 offset) const { return {Port, static_cast<u16>(Base + offset)}; }

  template <typename R>
  R::Value Read() const {
    static_assert(R::Offset % sizeof(typename R::Value) == 0);
    return SidebandRead(Port, Base + R::Offset, sizeof(typename R::Value)).value_or(0);
  }

  template <typename R>
  void Write(R::Value value) const {
    static_assert(R::Offset % sizeof(typename R::Value) == 0);
    SidebandWrite(Port, Base + R::Offset, sizeof(value), value);
  }

  template <typename R>
  void Update(FieldValues<u32> fields) const {
    Write<R>(With(Read<R>(), fields));
  }
};

inline constexpr SidebandBlock PchDmi{0xEF};
inline constexpr SidebandBlock PchFia{0xCF};  // assigns the high-speed I/O lanes

// Once this is set, the ranges that DMI forwards to the PCH's devices can no longer change.
struct DmiDecodeControl : Register<0x2234> {
  static constexpr Bit<31> Locked{};
};

inline bool IsDmiDecodeLocked() { return DmiDecodeControl::Locked.IsSet(PchDmi.Read<DmiDecodeControl>()); }

}  // namespace vey
