#include "sim/board/dram_ratings.h"

#include "sim/board/spd_builder.h"

namespace sim {
namespace {

// Where a profile keeps its times: a count of the medium timebase, corrected by a signed count of the fine one. Byte
// 0 is never a time, so it marks one that the layout does not hold.
struct Time {
  u16 Medium = 0, Fine = 0;
};
struct Layout {
  Time Tck, Taa, Trcd, Trp, TrpAllBanks, Trrd, TrrdL, Twr, Trtp, TccdL, Twtr;
  // Twelve bits: the low nibble of the first byte above the next one.
  u16 Tras, Tfaw;
  u16 Trfc;  // sixteen bits, low byte first
  u16 CasLatencies;
  u8 CasLatencyBytes, FirstCasLatency;
};

constexpr Layout Ddr3Standard = {.Tck = {12, 34},
                                 .Taa = {16, 35},
                                 .Trcd = {18, 36},
                                 .Trp = {20, 37},
                                 .Trrd = {19},
                                 .Twr = {17},
                                 .Trtp = {27},
                                 .Twtr = {26},
                                 .Tras = 21,
                                 .Tfaw = 28,
                                 .Trfc = 24,
                                 .CasLatencies = 14,
                                 .CasLatencyBytes = 2,
                                 .FirstCasLatency = 4};
constexpr Layout Ddr3Xmp = {.Tck = {186, 211},
                            .Taa = {187, 212},
                            .Trcd = {192, 214},
                            .Trp = {191, 213},
                            .Trrd = {202},
                            .Twr = {193},
                            .Trtp = {201},
                            .Twtr = {205},
                            .Tras = 194,
                            .Tfaw = 203,
                            .Trfc = 199,
                            .CasLatencies = 188,
                            .CasLatencyBytes = 2,
                            .FirstCasLatency = 4};
// DDR4 devices are held to JEDEC's fixed write recovery, read-to-precharge and write-to-read times; the bytes in which
// a later SPD revision may repeat them are not read.
constexpr Layout Ddr4Standard = {.Tck = {18, 125},
                                 .Taa = {24, 123},
                                 .Trcd = {25, 122},
                                 .Trp = {26, 121},
                                 .Trrd = {38, 119},
                                 .TrrdL = {39, 118},
                                 .TccdL = {40, 117},
                                 .Tras = 27,
                                 .Tfaw = 36,
                                 .Trfc = 30,
                                 .CasLatencies = 20,
                                 .CasLatencyBytes = 3,
                                 .FirstCasLatency = 7};
constexpr Layout Ddr4Xmp = {.Tck = {396, 431},
                            .Taa = {401, 430},
                            .Trcd = {402, 429},
                            .Trp = {403, 428},
                            .Trrd = {415, 426},
                            .TrrdL = {416, 425},
                            .TccdL = {40, 117},
                            .Tras = 404,
                            .Tfaw = 413,
                            .Trfc = 407,
                            .CasLatencies = 397,
                            .CasLatencyBytes = 3,
                            .FirstCasLatency = 7};
// The SPD gives the latency and the row times; JEDEC fixes the rest for every LPDDR3 device.
constexpr Layout Lpddr3Standard = {
    .Tck = {18, 125}, .Taa = {24, 123}, .Trcd = {26, 122}, .Trp = {28, 120}, .TrpAllBanks = {27, 121}, .Trfc = 29};

struct Timebases {
  int MediumPs, FinePs;
};

DramRatings Decode(const std::array<u8, 512>& spd, const Layout& layout, Timebases timebases, const char* profile) {
  const auto time = [&](Time at) {
    if (at.Medium == 0) return 0;
    return spd[at.Medium] * timebases.MediumPs + (at.Fine != 0 ? static_cast<i8>(spd[at.Fine]) * timebases.FinePs : 0);
  };
  const auto twelveBits = [&](u16 at) {
    return at == 0 ? 0 : static_cast<int>(Bits(spd[at], 3, 0) << 8 | spd[at + 1]) * timebases.MediumPs;
  };
  u64 casLatencies = 0;
  for (unsigned i = 0; i < layout.CasLatencyBytes; ++i) casLatencies |= u64{spd[layout.CasLatencies + i]} << 8 * i;
  return {
      .Profile = profile,
      .Tck = time(layout.Tck),
      .Taa = time(layout.Taa),
      .Trcd = time(layout.Trcd),
      .Trp = time(layout.Trp),
      .TrpAllBanks = time(layout.TrpAllBanks),
      .Tras = twelveBits(layout.Tras),
      .Trrd = time(layout.Trrd),
      .TrrdL = time(layout.TrrdL),
      .Tfaw = twelveBits(layout.Tfaw),
      .Twr = time(layout.Twr),
      .Trtp = time(layout.Trtp),
      .Trfc = (spd[layout.Trfc] | spd[layout.Trfc + 1] << 8) * timebases.MediumPs,
      .TccdL = time(layout.TccdL),
      .Twtr = time(layout.Twtr),
      .CasLatencies = static_cast<u32>(casLatencies << layout.FirstCasLatency),
  };
}

// Each time is held to the technology's fastest bin.
DramRatings AtLeastFastestBin(DramRatings rated, DramType type, unsigned densityGbit) {
  const FastestBinTimes floor = FastestBin(type);
  const auto hold = [](int& time, int least) { time = std::max(time, least); };
  hold(rated.Tck, floor.Tck);
  hold(rated.Taa, floor.Taa);
  hold(rated.Trcd, floor.Trcd);
  hold(rated.Trp, floor.Trp);
  hold(rated.TrpAllBanks, std::max(floor.TrpAllBanks, rated.Trp));
  hold(rated.Tras, floor.Tras);
  hold(rated.Trrd, floor.Trrd);
  hold(rated.TrrdL, std::max(floor.TrrdL, rated.Trrd));
  hold(rated.Tfaw, floor.Tfaw);
  hold(rated.Twr, floor.Twr);
  hold(rated.Trtp, floor.Trtp);
  hold(rated.Trfc, RefreshFloorPs(type, densityGbit));
  hold(rated.TccdL, floor.TccdL);
  hold(rated.Twtr, floor.Twtr);
  hold(rated.TwtrL, std::max(floor.TwtrL, rated.Twtr));
  return rated;
}

// DDR3 gives its timebases; DDR4 and LPDDR3 fix them.
Timebases Ddr3Timebases(u8 dividend, u8 divisor, u8 fine) {
  return {divisor == 0 ? 125 : 1000 * dividend / divisor,
          Bits(fine, 3, 0) == 0 ? 1 : static_cast<int>(Bits(fine, 7, 4) / Bits(fine, 3, 0))};
}
constexpr Timebases FixedTimebases = {125, 1};

// DDR3 byte 6 names the supplies at which the module works (bit 0 set: not at 1.5 V); a DDR4 module works at 1.2 V
// alone, and LPDDR3's VDD2 and VDDQ are 1.2 V. An XMP profile names its own: DDR3 in units of 1 V and 50 mV, DDR4
// in 1 V and 10 mV.
int Ddr3HighestVddMv(u8 voltages) { return !BitSet(voltages, 0) ? 1500 : BitSet(voltages, 1) ? 1350 : 1250; }
int Ddr3LowestVddMv(u8 voltages) { return BitSet(voltages, 2) ? 1250 : BitSet(voltages, 1) ? 1350 : 1500; }
int Ddr3XmpVddMv(u8 code) { return static_cast<int>(Bits(code, 6, 5) * 1000 + Bits(code, 4, 0) * 50); }
int Ddr4XmpVddMv(u8 code) { return static_cast<int>(Bits(code, 7, 7) * 1000 + Bits(code, 6, 0) * 10); }
constexpr int Ddr4VddMv = 1200, Lpddr3VddMv = 1200;

DramRatings WithVdd(DramRatings ratings, int vddMv) {
  ratings.VddMv = vddMv;
  return ratings;
}

std::vector<DramRatings> ProfilesOf(const std::array<u8, 512>& spd, DramType type) {
  std::vector<DramRatings> profiles;
  if (type == DramType::Ddr3) {
    profiles.push_back(WithVdd(Decode(spd, Ddr3Standard, Ddr3Timebases(spd[10], spd[11], spd[9]), "standard"),
                               Ddr3HighestVddMv(spd[6])));
    if (spd[176] == 0x0C && spd[177] == 0x4A && BitSet(spd[178], 0))
      profiles.push_back(
          WithVdd(Decode(spd, Ddr3Xmp, Ddr3Timebases(spd[180], spd[181], spd[184]), "XMP"), Ddr3XmpVddMv(spd[185])));
  } else if (type == DramType::Ddr4) {
    profiles.push_back(WithVdd(Decode(spd, Ddr4Standard, FixedTimebases, "standard"), Ddr4VddMv));
    if (spd[384] == 0x0C && spd[385] == 0x4A && BitSet(spd[386], 0))
      profiles.push_back(WithVdd(Decode(spd, Ddr4Xmp, FixedTimebases, "XMP"), Ddr4XmpVddMv(spd[393])));
  } else {
    profiles.push_back(WithVdd(Decode(spd, Lpddr3Standard, FixedTimebases, "standard"), Lpddr3VddMv));
  }
  return profiles;
}

}  // namespace

int LowestVddMv(const Module& module) {
  const DramRank rank = RankOf(module, 0);
  if (!rank.Present) return 0;
  return rank.Type == DramType::Ddr3   ? Ddr3LowestVddMv(module.Spd[6])
         : rank.Type == DramType::Ddr4 ? Ddr4VddMv
                                       : Lpddr3VddMv;
}

std::vector<DramRatings> RatingsOf(const Module& module) {
  const DramRank rank = RankOf(module, 0);
  if (!rank.Present) return {};
  const unsigned densityGbit = 1u << std::max(Bits(module.Spd[4], 3, 0), 2u) >> 2;
  std::vector<DramRatings> profiles = ProfilesOf(module.Spd, rank.Type);
  for (DramRatings& profile : profiles) profile = AtLeastFastestBin(profile, rank.Type, densityGbit);
  return profiles;
}

}  // namespace sim
