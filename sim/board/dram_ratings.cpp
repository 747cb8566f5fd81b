#include "sim/board/dram_ratings.h"

#include "sim/board/spd_builder.h"

namespace sim {
namespace {

// A time is a count of the medium timebase, corrected by a signed count of the fine one.
class SpdTimes {
 public:
  SpdTimes(const std::array<u8, 512>& spd, int mediumPs, int finePs)
      : spd_(spd), mediumPs_(mediumPs), finePs_(finePs) {}

  int Time(unsigned medium) const { return spd_[medium] * mediumPs_; }
  int Time(unsigned medium, unsigned fine) const { return Time(medium) + static_cast<i8>(spd_[fine]) * finePs_; }
  int Word(unsigned first) const { return (spd_[first] | spd_[first + 1] << 8) * mediumPs_; }
  // Twelve bits: the low nibble of the first byte above the second.
  int Nibble(unsigned high, unsigned low) const { return (Bits(spd_[high], 3, 0) << 8 | spd_[low]) * mediumPs_; }
  u32 Mask(unsigned first, unsigned bytes, unsigned firstCl) const {
    u64 mask = 0;
    for (unsigned i = 0; i < bytes; ++i) mask |= u64{spd_[first + i]} << 8 * i;
    return static_cast<u32>(mask << firstCl);
  }

 private:
  const std::array<u8, 512>& spd_;
  int mediumPs_, finePs_;
};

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
  return rated;
}

int MediumOfDdr3(u8 dividend, u8 divisor) { return divisor == 0 ? 125 : 1000 * dividend / divisor; }
int FineOfDdr3(u8 timebase) { return Bits(timebase, 3, 0) == 0 ? 1 : Bits(timebase, 7, 4) / Bits(timebase, 3, 0); }

std::vector<DramRatings> Ddr3Ratings(const std::array<u8, 512>& spd) {
  const SpdTimes standard(spd, MediumOfDdr3(spd[10], spd[11]), FineOfDdr3(spd[9]));
  std::vector<DramRatings> profiles{{
      .Profile = "standard",
      .Tck = standard.Time(12, 34),
      .Taa = standard.Time(16, 35),
      .Trcd = standard.Time(18, 36),
      .Trp = standard.Time(20, 37),
      .TrpAllBanks = 0,
      .Tras = standard.Nibble(21, 22),
      .Trrd = standard.Time(19),
      .TrrdL = 0,
      .Tfaw = standard.Nibble(28, 29),
      .Twr = standard.Time(17),
      .Trtp = standard.Time(27),
      .Trfc = standard.Word(24),
      .TccdL = 0,
      .CasLatencies = standard.Mask(14, 2, 4),
  }};
  if (spd[176] != 0x0C || spd[177] != 0x4A || !BitSet(spd[178], 0)) return profiles;
  const SpdTimes xmp(spd, MediumOfDdr3(spd[180], spd[181]), FineOfDdr3(spd[184]));
  profiles.push_back({
      .Profile = "XMP",
      .Tck = xmp.Time(186, 211),
      .Taa = xmp.Time(187, 212),
      .Trcd = xmp.Time(192, 214),
      .Trp = xmp.Time(191, 213),
      .TrpAllBanks = 0,
      .Tras = xmp.Nibble(194, 195),
      .Trrd = xmp.Time(202),
      .TrrdL = 0,
      .Tfaw = xmp.Nibble(203, 204),
      .Twr = xmp.Time(193),
      .Trtp = xmp.Time(201),
      .Trfc = xmp.Word(199),
      .TccdL = 0,
      .CasLatencies = xmp.Mask(188, 2, 4),
  });
  return profiles;
}

// DDR4 fixes its write recovery and read-to-precharge times rather than giving them in the SPD.
std::vector<DramRatings> Ddr4Ratings(const std::array<u8, 512>& spd) {
  const SpdTimes times(spd, 125, 1);
  std::vector<DramRatings> profiles{{
      .Profile = "standard",
      .Tck = times.Time(18, 125),
      .Taa = times.Time(24, 123),
      .Trcd = times.Time(25, 122),
      .Trp = times.Time(26, 121),
      .TrpAllBanks = 0,
      .Tras = times.Nibble(27, 28),
      .Trrd = times.Time(38, 119),
      .TrrdL = times.Time(39, 118),
      .Tfaw = times.Nibble(36, 37),
      .Twr = 15000,
      .Trtp = 7500,
      .Trfc = times.Word(30),
      .TccdL = times.Time(40, 117),
      .CasLatencies = times.Mask(20, 3, 7),
  }};
  if (spd[384] != 0x0C || spd[385] != 0x4A || !BitSet(spd[386], 0)) return profiles;
  profiles.push_back({
      .Profile = "XMP",
      .Tck = times.Time(396, 431),
      .Taa = times.Time(401, 430),
      .Trcd = times.Time(402, 429),
      .Trp = times.Time(403, 428),
      .TrpAllBanks = 0,
      .Tras = times.Nibble(404, 405),
      .Trrd = times.Time(415, 426),
      .TrrdL = times.Time(416, 425),
      .Tfaw = times.Nibble(413, 414),
      .Twr = 15000,
      .Trtp = 7500,
      .Trfc = times.Word(407),
      .TccdL = times.Time(40, 117),
      .CasLatencies = times.Mask(397, 3, 7),
  });
  return profiles;
}

// The SPD gives the latency and the row times; JEDEC fixes the rest for every LPDDR3 device.
std::vector<DramRatings> Lpddr3Ratings(const std::array<u8, 512>& spd) {
  const SpdTimes times(spd, 125, 1);
  return {{
      .Profile = "standard",
      .Tck = times.Time(18, 125),
      .Taa = times.Time(24, 123),
      .Trcd = times.Time(26, 122),
      .Trp = times.Time(28, 120),
      .TrpAllBanks = times.Time(27, 121),
      .Tras = 0,
      .Trrd = 0,
      .TrrdL = 0,
      .Tfaw = 0,
      .Twr = 0,
      .Trtp = 0,
      .Trfc = times.Word(29),
      .TccdL = 0,
      .CasLatencies = 0,
  }};
}

}  // namespace

std::vector<DramRatings> RatingsOf(const Module& module) {
  const DramRank rank = RankOf(module, 0);
  if (!rank.Present) return {};
  const unsigned densityGbit = 1u << std::max(Bits(module.Spd[4], 3, 0), 2u) >> 2;
  std::vector<DramRatings> profiles = rank.Type == DramType::Ddr3   ? Ddr3Ratings(module.Spd)
                                      : rank.Type == DramType::Ddr4 ? Ddr4Ratings(module.Spd)
                                                                    : Lpddr3Ratings(module.Spd);
  for (DramRatings& profile : profiles) profile = AtLeastFastestBin(profile, rank.Type, densityGbit);
  return profiles;
}

}  // namespace sim
