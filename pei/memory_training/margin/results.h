// Reading and folding a table of margins.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Lowers each entry of the destination rank to the smallest of the ranks in the mask; a diagonal is scaled by 0.7.
// MemStatusBadParameter for a code that has no margins.
MemInitStatus CombineRankMargins(MemInitContext& context, MarginResultTable& table, MarginCode code, u8 destinationRank,
                                 u8 rankMask);

// Scales the entries of a diagonal code by 1.5, and leaves the other codes alone.
void ScaleDiagonalMargins(MemInitContext& context, MarginResultTable& table, MarginCode code, u8 rank);

}  // namespace vey::mem
