#include "pei/memory_init/flow/memory_checks.h"

#include "base/bits.h"
#include "base/hardware.h"

namespace vey::mem {
namespace {

constexpr u32 LowMemorySize = 4 * KiB;

bool HoldsItsValue(u32 address, u8 value) {
  constexpr u32 Reads = 10;
  MmioWrite<u8>(address, value);
  for (u32 read = 0; read < Reads; ++read) {
    if (MmioRead<u8>(address) != value) return false;
  }
  return true;
}

}  // namespace

bool TestLowMemory() {
  constexpr u32 Rounds = 20;
  for (u32 address : Indexes(LowMemorySize)) MmioWrite<u8>(address, static_cast<u8>(address));
  for (u32 round = 0; round < Rounds; ++round) {
    for (u32 address : Indexes(LowMemorySize)) {
      if (MmioRead<u8>(address) != static_cast<u8>(address)) return false;
    }
  }
  return true;
}

bool TestLowMemoryNonDestructive() {
  for (u32 address : Indexes(LowMemorySize)) {
    const u8 kept = MmioRead<u8>(address);
    if (!HoldsItsValue(address, static_cast<u8>(address)) || !HoldsItsValue(address, kept)) return false;
  }
  return true;
}

bool FillAndCheckPattern(u64 base, u64 length, u32 stride) {
  constexpr u32 Pattern = 0x5A5A5A5A;
  for (u64 offset = 0; offset < length; offset += stride) MmioWrite<u32>(base + offset, Pattern);
  for (u64 offset = 0; offset < length; offset += stride) {
    if (MmioRead<u32>(base + offset) != Pattern) return false;
  }
  return true;
}

}  // namespace vey::mem
