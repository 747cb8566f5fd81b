#include "pei/memory_init/spd/frequency.h"

#include <algorithm>

namespace vey::mem {
namespace {

// Rates are in thirds of an MT/s here, which makes the multiples of 133 MHz exact.
struct RateSeries {
  u32 Step;
  u32 Offset;
  u32 FirstRatio;

  constexpr bool Holds(u32 rate) const {
    constexpr u32 LastRatio = 31;
    return rate % Step == Offset && rate / Step >= FirstRatio && rate / Step <= LastRatio;
  }
};

// In the order of a row's mask bits: the whole ratios of 133 and 100 MHz, then the odd ones.
constexpr std::array<RateSeries, 4> Series = {{{800, 0, 3}, {600, 0, 4}, {800, 400, 4}, {600, 300, 5}}};

struct FrequencyRow {
  u32 Tck;
  u16 DataRate;
  u8 Mask;

  constexpr bool IsWhole(ReferenceClock refClk) const { return HasBit(Mask, refClk == ReferenceClock::Mhz100 ? 1 : 0); }
  constexpr bool IsOdd(ReferenceClock refClk) const { return HasBit(Mask, refClk == ReferenceClock::Mhz100 ? 3 : 2); }
  constexpr Frequency For(ReferenceClock refClk) const { return {Tck, DataRate, IsOdd(refClk)}; }
};

constexpr u64 DivideToNearest(u64 value, u64 divisor) { return (value + divisor / 2) / divisor; }

// Slowest first.
constexpr auto FrequencyTable = [] {
  std::array<FrequencyRow, 98> table{};
  usize count = 0;
  for (u32 rate = 3 * 800; rate <= 3 * 8400; rate += 100) {
    u8 mask = 0;
    for (usize bit : Indexes(Series.size())) mask |= Series[bit].Holds(rate) << bit;
    if (mask == 0) continue;
    const u16 dataRate = DivideToNearest(rate, 3);
    // JEDEC's speed bins give 2133 MT/s as 938 ps, and their clock counts rest on that.
    const u32 tck = dataRate == 2133 ? 938'000 : DivideToNearest(3 * 2'000'000'000ull, rate);
    table[count++] = {tck, dataRate, mask};
  }
  return table;
}();
static_assert(FrequencyTable.front().Tck == 2'500'000 && FrequencyTable.back().Tck == 238'095);

u32 BclkHz(const MemInitContext& context) {
  return context.Config().BclkHz != 0 ? context.Config().BclkHz : 100'000'000;
}

u64 BclkIn100Khz(const MemInitContext& context) { return BclkHz(context) / 100'000; }

// An odd ratio adds half a step.
u64 MultiplyByRatio(const MemInitContext& context, u64 step, u8 ratio) {
  return context.Outputs.OddRatio && ratio != 0 ? step / 2 * (2 * ratio + 1) : step * ratio;
}

}  // namespace

u32 GetTckFromFrequency(u32 dataRate) {
  const auto row = std::ranges::find(FrequencyTable, dataRate, &FrequencyRow::DataRate);
  return row != FrequencyTable.end() ? row->Tck : FrequencyTable.front().Tck;
}

std::optional<u32> DataRateNamed(u32 name) {
  for (const FrequencyRow& row : FrequencyTable) {
    // The rate in thirds is a multiple of 100: 3 x 1867 - 1 is, so 1867 was rounded up from 1866.67.
    const bool roundedUp = (3 * u32{row.DataRate} - 1) % 100 == 0;
    if (row.DataRate == name || (roundedUp && row.DataRate == name + 1)) return row.DataRate;
  }
  return std::nullopt;
}

u32 NearestDataRate(u32 dataRate) {
  const auto distance = [dataRate](const FrequencyRow& row) { return std::abs(i64{row.DataRate} - i64{dataRate}); };
  // Slowest first, so the last of two as near is the faster.
  u32 nearest = FrequencyTable.front().DataRate;
  for (const FrequencyRow& row : FrequencyTable) {
    if (distance(row) <= std::abs(i64{nearest} - i64{dataRate})) nearest = row.DataRate;
  }
  return nearest;
}

std::optional<Frequency> GetFrequencyFromTck(ReferenceClock refClk, u32 tck) {
  // An SPD gives tCK in whole picoseconds.
  const auto picoseconds = [](u32 femtoseconds) { return DivideToNearest(femtoseconds, 1000); };
  for (const FrequencyRow& row : std::views::reverse(FrequencyTable)) {
    if (picoseconds(row.Tck) >= picoseconds(tck) && (row.IsWhole(refClk) || row.IsOdd(refClk))) return row.For(refClk);
  }
  return std::nullopt;
}

std::optional<Frequency> GetSlowerFrequency(ReferenceClock refClk, u32 tck, bool oddAllowed) {
  for (const FrequencyRow& row : std::views::reverse(FrequencyTable)) {
    if (row.Tck > tck && (row.IsWhole(refClk) || (oddAllowed && row.IsOdd(refClk)))) return row.For(refClk);
  }
  return std::nullopt;
}

u8 DataRateToRatio(const MemInitContext& context, u32 dataRate, ReferenceClock refClk) {
  const u64 step = refClk == ReferenceClock::Mhz100 ? 200'000 : 266'667;
  const u64 thousandths = dataRate * 1'000'000'000ull / (step * BclkIn100Khz(context));
  // The odd bit supplies the half step; rounding up as well would overclock the DRAM.
  return context.Outputs.OddRatio ? thousandths / 1000 : DivideToNearest(thousandths, 1000);
}

u32 RatioToDataRate(const MemInitContext& context, u8 ratio, ReferenceClock refClk) {
  const u64 step = refClk == ReferenceClock::Mhz100 ? 200'000'000 : 266'666'667;
  return DivideToNearest(MultiplyByRatio(context, step, ratio) * BclkHz(context), 100'000'000'000'000);
}

u32 RatioToTck(const MemInitContext& context, u8 ratio, ReferenceClock refClk) {
  const u64 step = refClk == ReferenceClock::Mhz100 ? 1'000'000'000 : 1'333'333'333;
  const u64 frequency = MultiplyByRatio(context, step, ratio) * BclkIn100Khz(context);
  return frequency != 0 ? 10'000'000'000'000'000'000u / frequency : 0;
}

u32 SafeDataRate(const MemInitContext& context) {
  if (context.Config().SafeDataRate != 0) return context.Config().SafeDataRate;
  return context.IsDdr4() ? 1333 : 1067;
}

}  // namespace vey::mem
