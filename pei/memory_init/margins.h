// What training can move, and the tables of how far.
#pragma once

#include "pei/include/memory_types.h"

namespace vey::mem {

enum class MarginCode : u8 {
  MarginRcvEnOffset = 0,
  MarginReadTiming = 1,
  MarginWriteTiming = 2,
  MarginWriteDqsOffset = 3,
  MarginReadVref = 4,
  MarginWriteVref = 5,
  MarginWriteDqDqs = 6,
  MarginTxBitDeskew = 8,
  MarginRxBitDeskew = 9,
  MarginRxBitOffset = 10,
  MarginReceiveEnable = 11,
  MarginCommandTiming = 12,
  MarginCommandVref = 13,
  MarginReadDiagonal = 16,
  MarginWriteDiagonal = 17,
  MarginReadDiagonal3 = 32,
  MarginWriteDiagonal3 = 33,
};
using enum MarginCode;

// The two directions away from the trained value.
enum Side : u8 { LowSide, HighSide };
inline constexpr std::array BothSides = {LowSide, HighSide};

template <typename T>
using PerSide = std::array<T, 2>;

inline constexpr i32 TenthsPerStep = 10;

// Distances from the trained value to the first failure, in tenths of a step.
using Margin = PerSide<u32>;
using RankMargins = PerChannel<PerByte<Margin>>;
using MarginResultTable = std::array<PerRank<RankMargins>, 8>;  // [block][rank][channel][byte][side]

// In tenths of a step. Limits 0 and 1 are the optimizer's targets; the margin check demands limit 2.
struct MarginLimit {
  MarginCode Code;
  std::array<u16, 3> Limits;
};

using MarginLimits = std::array<MarginLimit, 11>;

inline constexpr MarginLimits MarginLimitTable = {{
    {MarginReadTiming, {240, 320, 90}},
    {MarginWriteTiming, {240, 320, 90}},
    {MarginReadVref, {400, 520, 160}},
    {MarginWriteVref, {400, 520, 170}},
    {MarginReadDiagonal, {240, 480, 0}},
    {MarginWriteDiagonal, {240, 480, 0}},
    {MarginReadDiagonal3, {192, 384, 0}},
    {MarginWriteDiagonal3, {192, 384, 0}},
    {MarginCommandVref, {1300, 1300, 0}},
    {MarginCommandTiming, {1300, 1300, 0}},
    {MarginReceiveEnable, {330, 380, 0}},
}};

}  // namespace vey::mem
