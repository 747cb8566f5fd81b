// Makes the SPD image of a module from JEDEC's speed bins.
#pragma once

#include "sim/board/dram.h"

namespace sim {

struct ModuleSpec {
  DramType Type = DramType::Ddr4;
  unsigned Speed = 2400;  // the name of the bin, in MT/s
  unsigned Ranks = 1;
  unsigned DeviceWidth = 8;
  unsigned DensityGbit = 8;
  bool Ecc = false;
  bool Mirrored = false;
  bool Soldered = false;
  unsigned XmpSpeed = 0;  // the bin of XMP profile 1, at 1.35 V; 0 for none
  u8 Serial = 0;
};

// The shortest times, in ps, that JEDEC rates any device of a technology for: those of its fastest speed bin, or the
// least over all bins where a slower one is tighter. A device whose SPD claims less is held to these.
struct FastestBinTimes {
  int Tck, Taa, Trcd, Trp, TrpAllBanks, Tras, Trrd, TrrdL, Tfaw, Twr, Trtp, TccdL;
  int Twtr, TwtrL;  // write to read: tWTR, on DDR4 tWTR_S between bank groups and tWTR_L within one
};
FastestBinTimes FastestBin(DramType type);
// Of a refresh, for devices of this density (a power of two from 1 to 16 Gbit).
int RefreshFloorPs(DramType type, unsigned densityGbit);

// The names of the bins that a technology has.
std::vector<unsigned> SpeedBins(DramType type);

// The speeds must be among those, and the density a power of two from 1 to 16 Gbit.
Module BuildModule(const ModuleSpec& spec);

}  // namespace sim
