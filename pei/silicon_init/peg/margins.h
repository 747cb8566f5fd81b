// How much abuse each lane of a PEG link takes before it makes errors. The error counters must be open.
#pragma once

#include "pei/silicon_init/peg/recovery.h"

namespace vey {

// Scores are in hundredths of a margin step.
inline constexpr i32 PointsPerStep = 100;
inline constexpr i32 NotMeasured = -1;
inline constexpr i32 OffsetCheckBonus = 3000;

using LaneScores = PerPegLane<i32>;  // by logical lane

// Both fill in the active lanes, and fail when the link cannot be brought back to `shape`.
Status MeasureLaneMargins(PcieLinkOps& peg, const PegPortRecord& port, LinkShape shape, LaneScores& scores);
// A lane that passes scores OffsetCheckBonus; the others are left alone.
Status CheckLaneOffsetMargin(PcieLinkOps& peg, const PegPortRecord& port, LinkShape shape, LaneScores& scores);

// 100 ln(value / 100), for 0 and from 100 to four million.
u32 ScaledLog(u32 value);

// Where, in the step below `step`, an error count that grows exponentially crosses the threshold.
i32 InterpolateMarginStep(u32 threshold, u32 failing, u32 passing, int step);

}  // namespace vey
