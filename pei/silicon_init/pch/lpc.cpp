#include "pei/silicon_init/pch/lpc.h"

#include <algorithm>

#include "base/bits.h"
#include "pei/include/address_map.h"
#include "pei/silicon_init/pch/sideband.h"

namespace vey {
namespace {

constexpr u32 Granularity = 4;

struct GenericRange : Register<0x84> {
  static constexpr Bit<0> Enable{};
  static constexpr Field<15, 2> Base{};
  static constexpr Field<23, 18> LengthMask{};
};
struct DmiGenericRange : Register<0x2730> {};

constexpr LpcIoRange PostPorts{0x80, 16};

// A range that this module adds must lie inside one of these.
constexpr LpcIoRange LpcIoExclusionTable[] = {{0x00, 0x20}, {0x44, 0x08}, {0x54, 0x0C},
                                              {0x68, 0x08}, {0x80, 0x10}, {0xC0, 0x40}};
static_assert(std::ranges::any_of(LpcIoExclusionTable, [](LpcIoRange entry) { return entry.Contains(PostPorts); }));

constexpr bool HoldsAnEndOfPostPorts(LpcIoRange range) {
  const auto holds = [range](u32 port) { return range.Base <= port && port < range.End(); };
  return range.Base != 0 && (holds(PostPorts.Base) || holds(PostPorts.End() - 1));
}

void WriteSlot(usize slot, u32 value) {
  LpcPci.At(slot * sizeof(u32)).Write<GenericRange>(value);
  PchDmi.At(slot * sizeof(u32)).Write<DmiGenericRange>(value);
}

Status ProgramSlot(usize slot, u32 base, u32 end) {
  if (IsDmiDecodeLocked()) return Status::Unsupported;
  WriteSlot(slot, GenericRange::LengthMask((end - base - 1) / Granularity) | GenericRange::Base(base / Granularity) |
                      GenericRange::Enable(true));
  return Status::Success;
}

}  // namespace

std::array<LpcIoRange, 4> GetLpcIoDecodeRanges() {
  std::array<LpcIoRange, 4> ranges;
  for (const usize slot : Indexes(ranges.size())) {
    const u32 value = LpcPci.At(slot * sizeof(u32)).Read<GenericRange>();
    ranges[slot] = {.Base = GenericRange::Base.Get(value) * Granularity,
                    .Length = (GenericRange::LengthMask.Get(value) + 1) * Granularity,
                    .Enabled = GenericRange::Enable.IsSet(value)};
  }
  return ranges;
}

Status SetLpcIoDecodeRange() {
  const auto ranges = GetLpcIoDecodeRanges();
  if (const auto* used = std::ranges::find_if(ranges, HoldsAnEndOfPostPorts); used != ranges.end()) {
    if (used->Contains(PostPorts)) return Status::Success;
    return ProgramSlot(used - ranges.begin(), std::min(used->Base, PostPorts.Base),
                       std::max(used->End(), PostPorts.End()));
  }
  const auto* unused = std::ranges::find(ranges, 0u, &LpcIoRange::Base);
  if (unused == ranges.end()) return Status::OutOfResources;
  return ProgramSlot(unused - ranges.begin(), PostPorts.Base, PostPorts.End());
}

void ClearLpcIoDecodeRange() {
  const auto ranges = GetLpcIoDecodeRanges();
  const auto* found = std::ranges::find_if(
      ranges, [](LpcIoRange range) { return range.Base == PostPorts.Base && range.Length == PostPorts.Length; });
  if (found != ranges.end()) WriteSlot(found - ranges.begin(), 0);
}

}  // namespace vey
