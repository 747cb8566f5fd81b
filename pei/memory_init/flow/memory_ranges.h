// The DRAM below 4 GB, as a list of ranges by use.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

enum class RangeKind : u8 { SystemMemory, Tseg, LegacySmram, Reserved, ReservedCacheable };

struct MemoryRange {
  RangeKind Kind;
  u64 Base;
  u64 Length;

  u64 End() const { return Base + Length; }
};

class MemoryRanges {
 public:
  void Add(RangeKind kind, u64 base, u64 length) { ranges_[count_++] = {kind, base, length}; }
  void AddMb(RangeKind kind, u32 baseMb, u32 sizeMb) { Add(kind, u64{baseMb} * MiB, u64{sizeMb} * MiB); }

  const MemoryRange* begin() const { return ranges_.data(); }
  const MemoryRange* end() const { return ranges_.data() + count_; }

 private:
  std::array<MemoryRange, 16> ranges_{};
  usize count_ = 0;
};

// Also places the system agent's reservations in SaDataHob, and enables SMRAM when there is a TSEG.
MemoryRanges BuildMemoryMap(const MemInitContext& context);

}  // namespace vey::mem
