// What a module's devices are rated for: the times that its SPD gives for each of its profiles, never shorter than
// those of the fastest JEDEC speed bin of their technology, whatever the SPD claims, and the supply of each.
#pragma once

#include "sim/board/description.h"

namespace sim {

// Times in ps.
struct DramRatings {
  const char* Profile;  // "standard" or "XMP"
  int Tck;              // the shortest clock
  int Taa, Trcd, Trp, TrpAllBanks, Tras, Trrd, TrrdL, Tfaw, Twr, Trtp, Trfc, TccdL;
  int Twtr, TwtrL;   // from a write's data to a read: DDR4 has tWTR_S between bank groups and tWTR_L within one
  u32 CasLatencies;  // bit n: CL n is supported; 0 where the board does not read the set
  int VddMv;         // the highest supply at which the profile says the module works
};

// The standard profile first, then XMP profile 1 when the module has one. Empty for an SPD that makes no sense.
std::vector<DramRatings> RatingsOf(const Module& module);

// The lowest supply at which the standard profile works; 0 for an SPD that makes no sense.
int LowestVddMv(const Module& module);

}  // namespace sim
