/*
 * Reworks margins that were measured earlier, in place in the caller's result table, and answers
 * two small questions on rank pairs and eye width. The margin code selects the result block, and a
 * Vref code shares its block with the diagonals of the same direction.
 */
#include "pei/memory_init/margin_tables.h"

#include <algorithm>
#include <optional>

#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"

namespace vey::mem {
namespace {

std::optional<u32> ScaleInTenths(MarginCode code) {
  switch (code) {
    case MarginReadTiming:
    case MarginWriteTiming:
    case MarginReadVref:
    case MarginWriteVref: return 10;
    case MarginReadDiagonal:
    case MarginWriteDiagonal:
    case MarginReadDiagonal3:
    case MarginWriteDiagonal3: return 7;
    default: return std::nullopt;
  }
}

}  // namespace

MemInitStatus CombineRankMarginsScaled(const MemInitContext& context, MarginResultTable& table, MarginCode code,
                                       u8 rankMask, u8 destinationRank) {
  const std::optional<u32> scale = ScaleInTenths(code);
  if (!scale) return MemStatusBadParameter;

  PerRank<RankMargins>& block = table[MarginCodeToResultBlock(code)];
  for (u8 channel : PopulatedChannels(context)) {
    for (Side side : BothSides) {
      // The reference points into the table, so the old entry takes part in the minimum, and byte
      // 0 of that rank loses its own margin. A second call for a diagonal scales the result again.
      u32& smallest = block[destinationRank][channel][0][side];
      for (u8 rank : RanksOf(context, channel, rankMask)) {
        for (u8 byte : ByteLanes(context)) smallest = std::min(smallest, block[rank][channel][byte][side]);
      }
      // Rounds down: a smallest diagonal margin of 255 becomes 7 * 255 / 10 = 178.
      smallest = *scale * smallest / 10;
    }
  }
  return MemStatusSuccess;
}

void AdjustMarginsForDramVref(const MemInitContext& context, MarginResultTable& table, MarginCode code, u8 rankMask) {
  for (auto [channel, rank] : PopulatedRanks(context, rankMask)) {
    const RankModeRegisters& registers = context.ModeRegisters(channel, rank);
    const i32 rankVref = DecodeVrefDqCode(registers.Mr[Ddr4Mr6::Number]);
    for (u8 byte : ByteLanes(context)) {
      // A device Vref 3 steps above the rank's gives shift 30: low 150 and high 160 become 180 and
      // 130.
      const i32 shift = (DecodeVrefDqCode(registers.DeviceMr6[byte]) - rankVref) * TenthsPerStep;
      Margin& margin = table[MarginCodeToResultBlock(code)][rank][channel][byte];
      // The unsigned sum may wrap; as i32 it is negative again and ends at 0.
      margin[LowSide] = std::max<i32>(margin[LowSide] + shift, 0);
      margin[HighSide] = std::max<i32>(margin[HighSide] - shift, 0);
    }
  }
}

u8 PickOtherRankPair(const MemInitContext& context, u8 channel, u8 rankMask) {
  constexpr u8 RanksOfPair[] = {0b0011, 0b1100};
  // A mask with ranks of both pairs counts as pair 0.
  const u8 own = rankMask & RanksOfPair[0] ? 0 : 1;
  const u8 other = 1 - own;
  return context.Channel(channel).ValidRankMask & RanksOfPair[other] ? other : own;
}

u8 GetMinEyeWidth(const MemInitContext& context, bool relaxWhenOverclocked) {
  if (relaxWhenOverclocked && context.Config().Profile != MemoryProfile::Standard) return 1;
  return context.IsDdr4() && context.Outputs.DataRate >= 2400 ? 4 : 8;
}

}  // namespace vey::mem
