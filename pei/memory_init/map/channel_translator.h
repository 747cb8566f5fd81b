// Between the addresses of one channel and the coordinates of its DRAM.
#pragma once

#include <optional>

#include "pei/memory_init/map/address_maps.h"

namespace vey::mem {

inline constexpr unsigned LineBits = 6;  // the controller works in cache lines

class ChannelTranslator {
 public:
  // From the channel's IntraChannelDecode and DimmDecode registers.
  ChannelTranslator(DdrTechnology technology, u32 intraChannel, u32 dimms);

  u64 Size() const { return population_.Large.Size + population_.Small.Size; }

  // Fills all but the controller and the channel. False when no DRAM is there.
  bool Decode(u64 address, DramAddress& out) const;

  // The lowest address of one region that fits the coordinates, as far as its bits go: the caller decodes it to see
  // whether they exist.
  std::optional<u64> Propose(const DramAddress& in, bool shared) const;

 private:
  using Dimm = ChannelPopulation::Dimm;
  class BitMatrix;

  // A DIMM's part in a region, which begins `Base` bytes further on than its map takes it to.
  struct Place {
    bool Small;
    bool Shared;
    u64 Base;
  };

  bool InterleavesDimms() const;
  bool UsesFixedPositions(const Dimm& dimm) const;
  u64 Select(u8 bit, u8 partner) const;
  u64 DimmSelect() const;
  Place PlaceOf(bool small, bool shared) const;
  std::optional<BitMatrix> MatrixOf(const Place& place) const;
  bool AddMappedBits(BitMatrix& matrix, const AddressMap& map, const Dimm& dimm) const;
  void AddFixedBits(BitMatrix& matrix, const Dimm& dimm) const;
  u64 LinesPerRowNumber(const Dimm& dimm) const;

  ChannelPopulation population_;
  u32 intraChannel_;
};

}  // namespace vey::mem
