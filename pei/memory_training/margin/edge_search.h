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

// The usual sweep limit of a code.
u8 FullSweepLimit(const MemInitContext& context, MarginCode code);

// The search of one rank over the code's whole range.
EdgeSearch SearchOfRank(const MemInitContext& context, MarginCode code, u8 channelMask, u8 rank);

// The row of the table that a search fills.
u8 ResultRank(const MemInitContext& context, const EdgeSearch& search);

}  // namespace vey::mem
