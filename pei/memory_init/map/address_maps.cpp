#include "pei/memory_init/map/address_maps.h"

namespace vey::mem {
namespace {

constexpr u64 Span(unsigned high, unsigned low) { return (u64{2} << high) - (u64{1} << low); }

constexpr u32 TenColumnBits = Span(12, 3);
constexpr u32 ElevenColumnBits = Span(13, 3);
constexpr u32 Ddr4ColumnBits = Span(13, 7) | Span(5, 3);  // consecutive lines go to different bank groups

// By map code: 0 to 19 DDR3, 20 to 41 DDR4, 42 and 43 DDR3 again, the rest LPDDR3.
constexpr AddressMap Maps[] = {
    {{0, 0, 0, 15, 14, 13}, {0, 0, 0, 18, 17, 16}, Span(31, 16), TenColumnBits},                   // 0
    {{16, 0, 0, 15, 14, 13}, {20, 0, 0, 19, 18, 17}, Span(32, 17), TenColumnBits},                 // 1
    {{0, 15, 0, 16, 14, 13}, {0, 19, 0, 20, 18, 17}, Span(32, 17), TenColumnBits},                 // 2
    {{17, 15, 0, 16, 14, 13}, {22, 20, 0, 21, 19, 18}, Span(33, 18), TenColumnBits},               // 3
    {{16, 17, 0, 15, 14, 13}, {21, 22, 0, 20, 19, 18}, Span(33, 18), TenColumnBits},               // 4
    {{16, 0, 0, 15, 14, 13}, {21, 0, 0, 20, 19, 18}, Span(32, 17), TenColumnBits},                 // 5
    {{0, 0, 0, 16, 15, 14}, {0, 0, 0, 19, 18, 17}, Span(32, 17), ElevenColumnBits},                // 6
    {{17, 0, 0, 16, 15, 14}, {21, 0, 0, 20, 19, 18}, Span(33, 18), ElevenColumnBits},              // 7
    {{0, 16, 0, 17, 15, 14}, {0, 20, 0, 21, 19, 18}, Span(33, 18), ElevenColumnBits},              // 8
    {{18, 16, 0, 17, 15, 14}, {23, 21, 0, 22, 20, 19}, Span(34, 19), ElevenColumnBits},            // 9
    {{17, 18, 0, 16, 15, 14}, {22, 23, 0, 21, 20, 19}, Span(34, 19), ElevenColumnBits},            // 10
    {{17, 0, 0, 16, 15, 14}, {22, 0, 0, 21, 20, 19}, Span(33, 18), ElevenColumnBits},              // 11
    {{16, 0, 0, 17, 15, 14}, {21, 0, 0, 22, 20, 19}, Span(33, 18), ElevenColumnBits},              // 12
    {{16, 0, 0, 15, 14, 13}, {21, 0, 0, 20, 19, 18}, Span(32, 17), TenColumnBits},                 // 13
    {{17, 16, 0, 18, 15, 14}, {22, 21, 0, 23, 20, 19}, Span(34, 19), ElevenColumnBits},            // 14
    {{17, 16, 0, 15, 14, 13}, {22, 21, 0, 20, 19, 18}, Span(33, 18), TenColumnBits},               // 15
    {{16, 0, 0, 17, 15, 14}, {21, 0, 0, 22, 20, 19}, Span(33, 18), ElevenColumnBits},              // 16
    {{16, 17, 0, 15, 14, 13}, {21, 22, 0, 20, 19, 18}, Span(33, 18), TenColumnBits},               // 17
    {{16, 17, 0, 18, 15, 14}, {21, 22, 0, 23, 20, 19}, Span(34, 19), ElevenColumnBits},            // 18
    {{16, 0, 0, 15, 14, 13}, {21, 0, 0, 20, 19, 18}, Span(32, 17), TenColumnBits},                 // 19
    {{0, 0, 14, 6, 16, 15}, {0, 0, 17, 13, 19, 18}, Span(33, 17), Ddr4ColumnBits},                 // 20
    {{17, 0, 14, 6, 16, 15}, {21, 0, 18, 13, 20, 19}, Span(34, 18), Ddr4ColumnBits},               // 21
    {{0, 15, 14, 6, 17, 16}, {0, 19, 18, 13, 21, 20}, Span(34, 18), Ddr4ColumnBits},               // 22
    {{17, 15, 14, 6, 18, 16}, {22, 20, 19, 13, 23, 21}, Span(35, 19), Ddr4ColumnBits},             // 23
    {{17, 15, 14, 6, 18, 16}, {22, 20, 19, 13, 23, 21}, Span(35, 19), Ddr4ColumnBits},             // 24
    {{17, 0, 14, 6, 16, 15}, {22, 0, 19, 13, 21, 20}, Span(34, 18), Ddr4ColumnBits},               // 25
    {{0, 0, 0, 6, 15, 14}, {0, 0, 0, 13, 17, 16}, Span(32, 16), Ddr4ColumnBits},                   // 26
    {{16, 0, 0, 6, 15, 14}, {19, 0, 0, 13, 18, 17}, Span(33, 17), Ddr4ColumnBits},                 // 27
    {{0, 14, 0, 6, 16, 15}, {0, 17, 0, 13, 19, 18}, Span(33, 17), Ddr4ColumnBits},                 // 28
    {{16, 14, 0, 6, 17, 15}, {20, 18, 0, 13, 21, 19}, Span(34, 18), Ddr4ColumnBits},               // 29
    {{16, 14, 0, 6, 17, 15}, {20, 18, 0, 13, 21, 19}, Span(34, 18), Ddr4ColumnBits},               // 30
    {{16, 0, 0, 6, 15, 14}, {20, 0, 0, 13, 19, 18}, Span(33, 17), Ddr4ColumnBits},                 // 31
    {{17, 0, 14, 6, 16, 15}, {19, 0, 17, 13, 0, 18}, Span(34, 18), Ddr4ColumnBits},                // 32
    {{17, 0, 0, 6, 15, 14}, {19, 0, 0, 13, 18, 17}, Span(33, 18) | Span(16, 16), Ddr4ColumnBits},  // 33
    {{17, 15, 14, 6, 18, 16}, {21, 19, 18, 13, 22, 20}, Span(35, 19), Ddr4ColumnBits},             // 34
    {{17, 14, 0, 6, 16, 15}, {21, 18, 0, 13, 20, 19}, Span(34, 18), Ddr4ColumnBits},               // 35
    {{17, 15, 14, 6, 18, 16}, {21, 20, 19, 13, 22, 0}, Span(35, 19), Ddr4ColumnBits},              // 36
    {{17, 0, 0, 6, 15, 14}, {21, 0, 0, 13, 20, 19}, Span(33, 18) | Span(16, 16), Ddr4ColumnBits},  // 37
    {{17, 14, 0, 6, 16, 15}, {21, 18, 0, 13, 20, 19}, Span(34, 18), Ddr4ColumnBits},               // 38
    {{17, 0, 14, 6, 16, 15}, {21, 0, 18, 13, 20, 19}, Span(34, 18), Ddr4ColumnBits},               // 39
    {{0, 0, 14, 6, 16, 15}, {0, 0, 17, 13, 19, 18}, Span(33, 17), Ddr4ColumnBits},                 // 40
    {{0, 0, 0, 6, 15, 14}, {0, 0, 0, 13, 18, 17}, Span(32, 16), Ddr4ColumnBits},                   // 41
    {{0, 0, 0, 15, 14, 13}, {0, 0, 0, 18, 17, 16}, Span(31, 16), TenColumnBits},                   // 42
    {{0, 0, 0, 16, 15, 14}, {0, 0, 0, 19, 18, 17}, Span(32, 17), ElevenColumnBits},                // 43
    {{0, 0, 0, 15, 14, 13}, {0, 0, 0, 18, 17, 16}, Span(30, 16), TenColumnBits},                   // 44
    {{0, 15, 0, 16, 14, 13}, {0, 19, 0, 20, 18, 17}, Span(31, 17), TenColumnBits},                 // 45
    {{0, 0, 0, 16, 15, 14}, {0, 0, 0, 19, 18, 17}, Span(31, 17), ElevenColumnBits},                // 46
    {{0, 16, 0, 17, 15, 14}, {0, 20, 0, 21, 19, 18}, Span(32, 18), ElevenColumnBits},              // 47
    {{0, 0, 0, 15, 14, 13}, {0, 0, 0, 18, 17, 16}, Span(30, 16), TenColumnBits},                   // 48
    {{0, 0, 0, 16, 15, 14}, {0, 0, 0, 19, 18, 17}, Span(31, 17), ElevenColumnBits},                // 49
};

using Dimm = ChannelPopulation::Dimm;

// Where DIMMs differ, one code stands for a pair of maps, and each DIMM takes the one that suits it.
u8 AdjustedCode(u8 code, const Dimm& dimm) {
  switch (code) {
    case 4:
    case 10:
    case 24:
    case 30: return code + !dimm.TwoRanks;
    case 12:
    case 14:
    case 16:
    case 18: return code + !dimm.IsX8With8Gb();
    case 32:
    case 34:
    case 36:
    case 40: return code + (dimm.Width != 8);
    case 38: return code + (dimm.Width == 8);
    case 42: return code + dimm.IsX8With8Gb();
    case 48: return code + (dimm.Width != 32);
    default: return code;
  }
}

// For DIMMs of one organisation there are six maps from `first` on: one rank, and two ranks, each alone and shared
// with an equal DIMM; then the pair for a shared region of three ranks.
u8 CodeInFamily(u8 first, const ChannelPopulation& channel, bool shared) {
  const u8 alone = first + (channel.Large.TwoRanks ? 2 : 0);
  if (!shared || !channel.HasTwoDimms()) return alone;
  return channel.Ranks() == 3 ? first + 4 : alone + 1;
}

u8 Ddr3Code(const ChannelPopulation& channel, bool shared) {
  const bool largeIsDense = channel.Large.IsX8With8Gb();
  const bool smallIsDense = channel.HasTwoDimms() ? channel.Small.IsX8With8Gb() : largeIsDense;
  if (largeIsDense == smallIsDense) return CodeInFamily(largeIsDense ? 6 : 0, channel, shared);

  if (channel.Ranks() == 2) return shared ? 12 : 6;
  if (channel.Ranks() == 4) return shared ? 14 : 8;
  if (shared) return channel.Large.TwoRanks && largeIsDense ? 18 : 16;
  if (channel.Large.TwoRanks) return largeIsDense ? 8 : 2;
  return largeIsDense ? 6 : 16;
}

u8 Ddr4Code(const ChannelPopulation& channel, bool shared) {
  const Dimm& large = channel.Large;
  const bool mixed = channel.HasTwoDimms() && large.Width != channel.Small.Width;
  const bool mapsAsX8 = mixed && channel.Ranks() == 3 ? large.Width != 16 : large.Width == 8;
  if (!mixed || !shared) return CodeInFamily(mapsAsX8 ? 20 : 26, channel, shared);

  if (channel.Ranks() == 2) return 32;
  if (channel.Ranks() == 4) return 34;
  const bool x16HasTwoRanks = large.TwoRanks == (large.Width == 16);
  return x16HasTwoRanks ? 38 : 36;
}

u8 Lpddr3Code(const ChannelPopulation& channel) {
  if (channel.Large.Width == 8 || channel.Ranks() > 2) return 0;
  return (channel.Large.Width == 16 ? 46 : 44) + (channel.Ranks() == 2);
}

u8 MapCode(const ChannelPopulation& channel, bool shared) {
  switch (channel.Technology) {
    case DdrTechnology::Ddr4: return channel.RankInterleave ? Ddr4Code(channel, shared) : 40;
    case DdrTechnology::Ddr3: return channel.RankInterleave ? Ddr3Code(channel, shared) : 42;
    default: return channel.RankInterleave ? Lpddr3Code(channel) : 48;
  }
}

}  // namespace

const AddressMap& SharedRegionMap(const ChannelPopulation& channel) { return Maps[MapCode(channel, true)]; }

const AddressMap& MapOfDimm(const ChannelPopulation& channel, const Dimm& dimm, bool shared) {
  return Maps[AdjustedCode(MapCode(channel, shared), dimm)];
}

}  // namespace vey::mem
