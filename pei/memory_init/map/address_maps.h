// The controller's fixed assignments of address bits to DRAM coordinates, and which of them a channel uses.
#pragma once

#include "pei/include/memory_types.h"

namespace vey::mem {

// Bit numbers of an address within the channel; 0 where there is no such bit.
struct SelectBits {
  u8 Dimm, Rank, BankGroup1, BankGroup0, Bank1, Bank0;
};

struct AddressMap {
  SelectBits Selects;
  SelectBits Partners;  // enhanced interleave XORs these in
  u64 RowBits;          // masks: the lowest bit of each is bit 0 of the coordinate
  u32 ColumnBits;
};

struct ChannelPopulation {
  struct Dimm {
    u64 Size;  // bytes; 0 when there is none
    u8 Width;
    bool TwoRanks;
    bool Density8Gb;

    bool IsX8With8Gb() const { return Width == 8 && Density8Gb; }
  };

  DdrTechnology Technology;
  bool RankInterleave;
  Dimm Large, Small;

  bool HasTwoDimms() const { return Small.Size != 0; }
  u8 Ranks() const { return 1 + Large.TwoRanks + (HasTwoDimms() ? 1 + Small.TwoRanks : 0); }
};

// Two DIMMs share the first addresses of a channel, until the small one is full. This map says which takes an address.
const AddressMap& SharedRegionMap(const ChannelPopulation& channel);

const AddressMap& MapOfDimm(const ChannelPopulation& channel, const ChannelPopulation::Dimm& dimm, bool shared);

}  // namespace vey::mem
