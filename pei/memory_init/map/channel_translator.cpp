#include "pei/memory_init/map/channel_translator.h"

#include <bit>

#include "pei/memory_init/map/decode_registers.h"

namespace vey::mem {
namespace {

using Intra = IntraChannelDecode;

// All the coordinates within a channel, as one word.
struct Coordinates {
  static constexpr BitRange<u64> Column{0, 11};
  static constexpr BitRange<u64> Row{11, 20};
  static constexpr BitRange<u64> Bank{31, 2};
  static constexpr BitRange<u64> BankGroup{33, 2};
  static constexpr BitRange<u64> Rank{35, 1};
  static constexpr BitRange<u64> SmallDimm{36, 1};
  static constexpr u8 Bits = 37;
};

constexpr u64 AddressBit(unsigned position) { return u64{1} << position; }
constexpr u64 LowestBit(u64 mask) { return mask & -mask; }
constexpr u64 Parity(u64 bits) { return std::popcount(bits) & 1; }

// The address bits from here up, of which the fixed-position decode makes the row.
constexpr unsigned FixedRowStart = 16;
constexpr unsigned FixedRankStart = 20;
constexpr u8 FixedPartnerDistance = 3;
constexpr u8 Ddr4BankGroupPartner = 13;

ChannelPopulation::Dimm UnpackDimm(u32 fields) {
  return {DimmDecode::SizeGb.Get(fields) * GiB, static_cast<u8>(8 << DimmDecode::Width.Get(fields)),
          DimmDecode::TwoRanks.IsSet(fields), DimmDecode::Density8Gb.IsSet(fields)};
}

}  // namespace

// Every bit of the coordinates is the XOR of some address bits. That makes decoding a product with this matrix, and
// encoding the solution of its equations.
class ChannelTranslator::BitMatrix {
 public:
  void Set(BitRange<u64> field, std::initializer_list<u64> lowBitFirst) {
    u8 bit = field.Low;
    for (u64 addressBits : lowBitFirst) rows_[bit++] = addressBits;
  }

  // One address bit each, from the lowest of the mask, for as many bits as it takes to count to `values`.
  void Spread(BitRange<u64> field, u64 mask, u64 values = ~u64{0}) {
    const u8 count = std::min<u8>(field.Width, std::bit_width(values - 1));
    for (u8 bit = 0; bit < count; ++bit, mask &= mask - 1) rows_[field.Low + bit] = LowestBit(mask);
  }

  u64 Apply(u64 address) const {
    u64 coordinates = 0;
    for (u8 bit : Indexes(Coordinates::Bits)) coordinates |= Parity(address & rows_[bit]) << bit;
    return coordinates;
  }

  // Each equation settles its lowest address bit, and bits that none settles stay 0: so the solution is the smallest.
  u64 Solve(u64 coordinates) const {
    constexpr u64 Result = AddressBit(63);
    auto equations = rows_;
    for (u8 bit : Indexes(Coordinates::Bits)) equations[bit] |= HasBit(coordinates, bit) ? Result : 0;
    for (const u64& equation : equations) {
      const u64 pivot = LowestBit(equation & ~Result);
      for (u64& other : equations) {
        if (&other != &equation && (other & pivot) != 0) other ^= equation;
      }
    }
    u64 address = 0;
    for (u64 equation : equations) address |= equation & Result ? LowestBit(equation & ~Result) : 0;
    return address;
  }

 private:
  std::array<u64, Coordinates::Bits> rows_{};
};

ChannelTranslator::ChannelTranslator(DdrTechnology technology, u32 intraChannel, u32 dimms)
    : population_{technology, Intra::RankInterleave.IsSet(intraChannel), UnpackDimm(DimmDecode::Dimm[0].Get(dimms)),
                  UnpackDimm(DimmDecode::Dimm[1].Get(dimms))},
      intraChannel_(intraChannel) {}

bool ChannelTranslator::InterleavesDimms() const {
  return population_.RankInterleave || Intra::FixedPositions.IsSet(intraChannel_);
}

bool ChannelTranslator::UsesFixedPositions(const Dimm& dimm) const {
  return Intra::FixedPositions.IsSet(intraChannel_) && dimm.TwoRanks;
}

u64 ChannelTranslator::Select(u8 bit, u8 partner) const {
  if (bit == 0) return 0;
  const bool enhanced = Intra::EnhancedInterleave.IsSet(intraChannel_) && partner != 0;
  return AddressBit(bit) | (enhanced ? AddressBit(partner) : 0);
}

u64 ChannelTranslator::DimmSelect() const {
  const AddressMap& map = SharedRegionMap(population_);
  return Select(map.Selects.Dimm, map.Partners.Dimm);
}

// Above the shared region the large DIMM goes on where it left off; without one, the small DIMM follows the large.
ChannelTranslator::Place ChannelTranslator::PlaceOf(bool small, bool shared) const {
  if (InterleavesDimms()) return {small, shared, shared ? 0 : population_.Small.Size};
  return {small, false, small ? population_.Large.Size : 0};
}

// Over all the banks of one rank.
u64 ChannelTranslator::LinesPerRowNumber(const Dimm& dimm) const {
  switch (population_.Technology) {
    case DdrTechnology::Ddr4: return dimm.Width == 8 ? 2048 : 1024;
    case DdrTechnology::Ddr3: return dimm.IsX8With8Gb() ? 2048 : 1024;
    default: return dimm.Width == 16 ? 2048 : 1024;
  }
}

bool ChannelTranslator::AddMappedBits(BitMatrix& matrix, const AddressMap& map, const Dimm& dimm) const {
  const auto select = [&](u8 SelectBits::* which) { return Select(map.Selects.*which, map.Partners.*which); };
  matrix.Set(Coordinates::Bank, {select(&SelectBits::Bank0), select(&SelectBits::Bank1)});
  matrix.Set(Coordinates::BankGroup, {select(&SelectBits::BankGroup0), select(&SelectBits::BankGroup1)});
  matrix.Spread(Coordinates::Row, map.RowBits, (dimm.Size >> (LineBits + dimm.TwoRanks)) / LinesPerRowNumber(dimm));

  if (InterleavesDimms()) {
    matrix.Set(Coordinates::Rank, {select(&SelectBits::Rank)});
  } else if (dimm.TwoRanks) {
    if (!std::has_single_bit(dimm.Size) || dimm.Size < 2 * GiB) return false;
    matrix.Set(Coordinates::Rank, {dimm.Size / 2});
  }
  return true;
}

void ChannelTranslator::AddFixedBits(BitMatrix& matrix, const Dimm& dimm) const {
  const u64 rank = AddressBit(FixedRankStart + Intra::FixedRankBit.Get(intraChannel_));
  matrix.Set(Coordinates::Rank, {rank});
  matrix.Spread(Coordinates::Row, -AddressBit(FixedRowStart) & ~rank, dimm.Size >> FixedRowStart);

  const auto select = [&](u8 bit) { return Select(bit, bit + FixedPartnerDistance); };
  const bool ddr4 = population_.Technology == DdrTechnology::Ddr4;
  if (ddr4 && dimm.Width <= 16) {
    matrix.Set(Coordinates::Bank, {select(15), select(16)});
    matrix.Set(Coordinates::BankGroup, {Select(LineBits, Ddr4BankGroupPartner), dimm.Width == 8 ? select(14) : 0});
  } else {
    const u8 first = !ddr4 && dimm.IsX8With8Gb() ? 14 : 13;
    matrix.Set(Coordinates::Bank, {select(first), select(first + 1)});
    matrix.Set(Coordinates::BankGroup, {select(first + 2)});
  }
}

std::optional<ChannelTranslator::BitMatrix> ChannelTranslator::MatrixOf(const Place& place) const {
  // Some populations have no map that tells their two DIMMs apart.
  if (population_.HasTwoDimms() && InterleavesDimms() && DimmSelect() == 0) return std::nullopt;

  const Dimm& dimm = place.Small ? population_.Small : population_.Large;
  const AddressMap& map = MapOfDimm(population_, dimm, place.Shared);
  BitMatrix matrix;
  matrix.Spread(Coordinates::Column, map.ColumnBits);
  if (place.Shared) matrix.Set(Coordinates::SmallDimm, {DimmSelect()});
  if (UsesFixedPositions(dimm)) {
    AddFixedBits(matrix, dimm);
  } else if (!AddMappedBits(matrix, map, dimm)) {
    return std::nullopt;
  }
  return matrix;
}

bool ChannelTranslator::Decode(u64 address, DramAddress& out) const {
  if (population_.Large.Size == 0 || address >= Size()) return false;
  const bool shared = InterleavesDimms() && address < 2 * population_.Small.Size;
  const bool small = InterleavesDimms() ? shared && Parity(address & DimmSelect()) : address >= population_.Large.Size;
  out.Dimm = small != Intra::LargeDimm.IsSet(intraChannel_);

  const Place place = PlaceOf(small, shared);
  const std::optional<BitMatrix> matrix = MatrixOf(place);
  if (!matrix) return false;
  const u64 coordinates = matrix->Apply(address - place.Base);
  out.Rank = Coordinates::Rank.Get(coordinates);
  out.BankGroup = Coordinates::BankGroup.Get(coordinates);
  out.Bank = Coordinates::Bank.Get(coordinates);
  out.Row = Coordinates::Row.Get(coordinates);
  out.Column = Coordinates::Column.Get(coordinates);
  return true;
}

std::optional<u64> ChannelTranslator::Propose(const DramAddress& in, bool shared) const {
  using C = Coordinates;
  const Place place = PlaceOf((in.Dimm != 0) != Intra::LargeDimm.IsSet(intraChannel_), shared);
  const std::optional<BitMatrix> matrix = MatrixOf(place);
  if (!matrix) return std::nullopt;
  return place.Base + matrix->Solve(C::SmallDimm(place.Small) | C::Rank(in.Rank) | C::BankGroup(in.BankGroup) |
                                    C::Bank(in.Bank) | C::Row(in.Row) | C::Column(in.Column));
}

}  // namespace vey::mem
