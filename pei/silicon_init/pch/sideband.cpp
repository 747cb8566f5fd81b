/*
 * Maps a sideband port and register offset to a memory address, then reads or writes there at the
 * requested width. The and-or functions read, change and write back through the same SidebandRead
 * and SidebandWrite, so the alignment check covers them as well. A write that passes the check
 * ends with a read that waits for it to arrive.
 */
#include "pei/silicon_init/pch/sideband.h"

#include "pei/include/address_map.h"

namespace vey {
namespace {

// Each port spans 0x10000 bytes, so offset 0x2234 of port 0xEF lies 0xEF2234 above SidebandBase.
constexpr u32 SidebandAddress(u8 port, u16 offset) { return SidebandBase + (port << 16) + offset; }

// Writes are posted; a read of this register returns only when they have all arrived.
constexpr u32 CompletionAddress = SidebandAddress(0xC7, 0x3418);

// The mask works for powers of two: with size 4, offset 0x3418 passes and 0x341A does not.
constexpr bool IsAligned(u16 offset, u8 size) { return (offset & (size - 1)) == 0; }

// A bit outside `keep` ends as zero unless `set` has it. A failed read returns before anything is
// written.
Status SidebandAndOr(u8 port, u16 offset, u8 size, u32 keep, u32 set) {
  const Result<u32> value = SidebandRead(port, offset, size);
  RETURN_IF_ERROR(value);
  return SidebandWrite(port, offset, size, (*value & keep) | set);
}

}  // namespace

Result<u32> SidebandRead(u8 port, u16 offset, u8 size) {
  if (!IsAligned(offset, size)) return Failure(Status::InvalidParameter);
  const u32 address = SidebandAddress(port, offset);
  switch (size) {
    case sizeof(u8): return MmioRead<u8>(address);
    case sizeof(u16): return MmioRead<u16>(address);
    case sizeof(u32): return MmioRead<u32>(address);
    default: return 0;
  }
}

Status SidebandWrite(u8 port, u16 offset, u8 size, u32 value) {
  if (!IsAligned(offset, size)) return Status::InvalidParameter;
  const u32 address = SidebandAddress(port, offset);
  if (size == sizeof(u8)) MmioWrite<u8>(address, value);
  if (size == sizeof(u16)) MmioWrite<u16>(address, value);
  if (size == sizeof(u32)) MmioWrite<u32>(address, value);
  MmioRead<u32>(CompletionAddress);
  return Status::Success;
}

Status SidebandAndOr32(u8 port, u16 offset, u32 keep, u32 set) {
  return SidebandAndOr(port, offset, sizeof(u32), keep, set);
}

Status SidebandAndOr8(u8 port, u16 offset, u8 keep, u8 set) {
  return SidebandAndOr(port, offset, sizeof(u8), keep, set);
}

}  // namespace vey
