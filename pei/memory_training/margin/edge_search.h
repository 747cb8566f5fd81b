// How far a quantity can be moved from its trained value before the memory test fails.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// The test must be set up and its ranks selected. A search starts from the estimate that the table holds, and
// replaces it.
struct EdgeSearch {
  MarginCode Code;
  u8 ChannelMask;
  u8 Rank;  // the table's row; EveryRank means 0. For the DDR4 write Vref a mask, whose lowest valid rank names the row
  u8 LimitRank = EveryRank;  // whose register fields bound the sweep; for the DDR4 write Vref a mask too
  u8 SweepLimit;             // in steps
};

// An edge for each byte lane.
MemInitStatus FindMarginEdges(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search);

enum class EdgePrecision : bool { WholeSteps, Interpolated };

// An edge for each channel, kept in its byte 0. The only search that can move the command Vref.
MemInitStatus FindMarginEdges2D(MemInitContext& context, MarginResultTable& table, const EdgeSearch& search,
                                EdgePrecision precision);

// The usual sweep limit of a code: as far as its register field goes.
u8 FullSweepLimit(const MemInitContext& context, MarginCode code);

// What EdgeSearch::Rank must be for one rank.
u8 SearchRank(const MemInitContext& context, MarginCode code, u8 rank);

// In tenths of a step, from the last passing offset and the log-scaled error counts one and two steps beyond it.
u32 InterpolateMarginEdge(u8 lastPass, u8 oneBeyond, u8 twoBeyond);

}  // namespace vey::mem
