/*
 * Lays out a module's SPD image byte by byte from two tables, one of speed bins and one of refresh
 * times. SpdWriter looks up the rows for the spec, Build picks the layout of the DRAM type, and
 * small helpers turn picoseconds into the SPD's units. A checksum is written after the bytes it
 * covers. RefreshFloorPs and SpeedBins answer from the same tables.
 */
#include "sim/board/spd_builder.h"

#include <bit>
#include <climits>

#include <fmt/core.h>

#include "base/crc.h"

namespace sim {
namespace {

// Times are in ps. A pair is for pages of 1 KB and of 2 KB.
struct SpeedBin {
  DramType Type;
  unsigned Speed;
  int Tck, Taa, Tras;
  // Rows that leave times out hold zeros: DDR3 has no TrrdL, LPDDR3 neither Tras nor any of these.
  std::array<int, 2> Tfaw, Trrd, TrrdL;
};

using enum DramType;
constexpr SpeedBin Bins[] = {
    {Ddr3, 1066, 1875, 13125, 37500, {37500, 50000}, {7500, 10000}},
    {Ddr3, 1333, 1500, 13500, 36000, {30000, 45000}, {6000, 7500}},
    {Ddr3, 1600, 1250, 13750, 35000, {30000, 40000}, {6000, 7500}},
    {Ddr3, 1866, 1071, 13910, 34000, {27000, 35000}, {5000, 6000}},
    {Ddr3, 2133, 938, 13090, 33000, {25000, 35000}, {5000, 6000}},
    {Ddr4, 1600, 1250, 13750, 35000, {25000, 35000}, {5000, 6000}, {6000, 7500}},
    {Ddr4, 1866, 1071, 13920, 34000, {23000, 30000}, {4200, 5300}, {5300, 6400}},
    {Ddr4, 2133, 938, 14060, 33000, {21000, 30000}, {3700, 5300}, {5300, 6400}},
    {Ddr4, 2400, 833, 14160, 32000, {21000, 30000}, {3300, 5300}, {4900, 6400}},
    {Ddr4, 2666, 750, 14250, 32000, {21000, 30000}, {3000, 5300}, {4900, 6400}},
    {Ddr4, 3200, 625, 13750, 32000, {21000, 30000}, {2500, 5300}, {4900, 6400}},
    {Lpddr3, 1333, 1500, 15000},
    {Lpddr3, 1600, 1250, 15000},
    {Lpddr3, 1866, 1071, 15000},
    {Lpddr3, 2133, 938, 15000},
};

// In ns, for 1 to 16 Gbit.
struct RefreshTimes {
  int Trfc, Trfc2, Trfc4, Lpddr3Trfc;
};
// Indexed by the logarithm of the density: 8 Gbit is row 3, with a Trfc of 350.
constexpr RefreshTimes Refresh[] = {
    {110, 110, 90, 130}, {160, 110, 90, 130}, {260, 160, 110, 130}, {350, 260, 160, 210}, {550, 350, 260, 210}};

constexpr int MediumTimebase = 125;  // ps; the fine one is 1 ps

// Rounds down, so 12 gives 3. Zero has no logarithm and must not come here.
unsigned Log2(u64 value) { return std::bit_width(value) - 1; }

class SpdWriter {
 public:
  explicit SpdWriter(const ModuleSpec& spec)
      : spec_(spec), bin_(BinOf(spec.Speed)), refresh_(Refresh[Log2(spec.DensityGbit)]) {}

  std::array<u8, 512> Build() {
    if (spec_.Type == Ddr3) WriteDdr3();
    if (spec_.Type == Ddr4) WriteDdr4();
    if (spec_.Type == Lpddr3) WriteLpddr3();
    return spd_;
  }

 private:
  const SpeedBin& BinOf(unsigned speed) const {
    // The type must have a bin of this speed: the search result is dereferenced directly.
    return *std::ranges::find_if(Bins,
                                 [&](const SpeedBin& bin) { return bin.Type == spec_.Type && bin.Speed == speed; });
  }

  // --- Ways to hold a value

  void Bytes(unsigned first, std::initializer_list<u8> bytes) { std::ranges::copy(bytes, &spd_[first]); }
  // Low byte first: 0x07FE is stored as FE 07.
  void Word(unsigned first, unsigned value) { Bytes(first, {static_cast<u8>(value), static_cast<u8>(value >> 8)}); }
  static int Count(int ps) { return vey::DivideRoundingUp(ps, MediumTimebase); }
  void Time(unsigned medium, int ps) { spd_[medium] = Count(ps); }
  // The medium count is rounded up, so the fine byte holds what must be taken off, as a negative
  // number. 1071 ps becomes 9 units, or 1125 ps, less 54: the bytes are 9 and 0xCA.
  void Time(unsigned medium, unsigned fine, int ps) {
    Time(medium, ps);
    spd_[fine] = ps - Count(ps) * MediumTimebase;
  }
  void LongTime(unsigned first, int ns) { Word(first, Count(ns * 1000)); }
  // The high nibbles of two times share the first of three bytes.
  void TimePair(unsigned first, int ps, int secondPs) {
    // 35000 and 48750 ps are 0x118 and 0x186 units, which gives the bytes 11 18 86.
    Bytes(first, {static_cast<u8>(Count(secondPs) >> 8 << 4 | Count(ps) >> 8), static_cast<u8>(Count(ps)),
                  static_cast<u8>(Count(secondPs))});
  }
  void NibbleTime(unsigned first, int ps) {
    // High byte first, unlike Word: 40000 ps is 0x140 units, stored as 01 40.
    Bytes(first, {static_cast<u8>(Count(ps) >> 8), static_cast<u8>(Count(ps))});
  }
  void Crc(unsigned first, unsigned length, unsigned place) {
    Word(place, vey::Crc16(std::span(spd_).subspan(first, length)));
  }

  // --- What the layouts have in common

  unsigned Columns() const {
    // DDR3 devices get the longer row once the density in Gbit reaches the width: 8 Gbit by 8 has
    // 2048 columns, 4 Gbit by 8 has 1024.
    const bool wide =
        spec_.Type == Lpddr3 ? spec_.DeviceWidth == 16 : spec_.Type == Ddr3 && spec_.DensityGbit >= spec_.DeviceWidth;
    return wide ? 2048 : 1024;
  }
  // Picks from the pairs of the bins. A row of 1024 columns by 8 bits is 1 KB, so index 0; by 16
  // bits it is 2 KB, so index 1.
  unsigned Page() const { return Columns() * spec_.DeviceWidth > 8192 ? 1 : 0; }

  void WriteGeometry(u8 memoryType, u8 bankBits, unsigned banks, unsigned organizationByte) {
    constexpr u8 Unbuffered = 2, SolderedDown = 14;
    // GiB serves as 2^30 bits here. DDR4 of 8 Gbit by 8 has 2^33 / (16 * 1024 * 8) = 65536 rows.
    const u64 rows = spec_.DensityGbit * vey::GiB / (banks * Columns() * spec_.DeviceWidth);
    spd_[2] = memoryType;
    spd_[3] = spec_.Type == Lpddr3 ? SolderedDown : Unbuffered;
    spd_[4] = bankBits | (Log2(spec_.DensityGbit) + 2);
    spd_[5] = Log2(rows / 4096) << 3 | Log2(Columns() / 512);
    spd_[organizationByte] = (spec_.Ranks - 1) << 3 | Log2(spec_.DeviceWidth / 4);
    spd_[organizationByte + 1] = spec_.Ecc << 3 | Log2(64 / 8);
  }

  // No maker's id: these modules are nobody's.
  void WriteIdentity(unsigned serialByte, unsigned partNumberByte, unsigned length) {
    spd_[serialByte] = spec_.Serial;
    const std::string partNumber = fmt::format("SIM-{}-{}RX{}", spec_.Speed, spec_.Ranks, spec_.DeviceWidth);
    std::ranges::copy(fmt::format("{:<{}}", partNumber, length), &spd_[partNumberByte]);
  }

  // --- The technologies

  void WriteDdr3() {
    constexpr unsigned Cl5To14 = 0x07FE;
    Bytes(0, {0x92, 0x13});
    WriteGeometry(0x0B, 0, 8, 7);
    spd_[6] = 0b010;         // 1.35 V as well as 1.5 V
    Bytes(9, {0x11, 1, 8});  // timebases
    Time(12, 34, bin_.Tck);
    Word(14, Cl5To14);
    Time(16, 35, bin_.Taa);
    Time(17, 15000);         // tWR
    Time(18, 36, bin_.Taa);  // tRCD
    Time(19, bin_.Trrd[Page()]);
    Time(20, 37, bin_.Taa);  // tRP
    // tRC is tRAS plus tRP, and the bins take tRP as equal to tAA.
    TimePair(21, bin_.Tras, bin_.Tras + bin_.Taa);
    LongTime(24, refresh_.Trfc);
    Time(26, 7500);  // tWTR
    Time(27, 7500);  // tRTP
    NibbleTime(28, bin_.Tfaw[Page()]);
    spd_[31] = 0b101;  // extended temperature, auto self-refresh
    spd_[63] = spec_.Mirrored;
    WriteIdentity(125, 128, 18);
    // Covers bytes 0 to 116 only, so the identity and the XMP profile may differ or come later
    // without touching it.
    Crc(0, 117, 126);
    if (spec_.XmpSpeed != 0) WriteDdr3Xmp(BinOf(spec_.XmpSpeed), Cl5To14);
  }

  void WriteDdr3Xmp(const SpeedBin& bin, unsigned cls) {
    Bytes(176, {0x0C, 0x4A, 0b01, 0x13, 1, 8, 1, 8, 0x11, 1 << 5 | 350 / 50});
    Time(186, 211, bin.Tck);
    Time(187, 212, bin.Taa);
    Word(188, cls);
    spd_[190] = 9375 / MediumTimebase;  // tCWL
    Time(191, 213, bin.Taa);
    Time(192, 214, bin.Taa);
    Time(193, 15000);
    TimePair(194, bin.Tras, bin.Tras + bin.Taa);
    // 7800 ns is 62.4 thousand units; rounding down to 62 makes refreshes slightly more frequent,
    // not rarer.
    Word(197, 7800 / MediumTimebase);  // tREFI, in thousands
    LongTime(199, refresh_.Trfc);
    Time(201, 7500);
    Time(202, bin.Trrd[Page()]);
    NibbleTime(203, bin.Tfaw[Page()]);
    Time(205, 7500);
  }

  void WriteDdr4() {
    const unsigned groups = spec_.DeviceWidth == 16 ? 2 : 4;
    Bytes(0, {0x23, 0x11});
    WriteGeometry(0x0C, Log2(groups) << 6, 4 * groups, 12);
    spd_[7] = 8;      // no limit on activates
    spd_[11] = 0b11;  // 1.2 V
    Time(18, 125, bin_.Tck);
    Time(19, 124, 1600);
    Bytes(20, Ddr4Cl10To24);
    Time(24, 123, bin_.Taa);
    Time(25, 122, bin_.Taa);  // tRCD
    Time(26, 121, bin_.Taa);  // tRP
    WriteDdr4LongTimes(bin_, refresh_, 27);
    Time(38, 119, bin_.Trrd[Page()]);
    Time(39, 118, bin_.TrrdL[Page()]);
    Time(40, 117, 5000);  // tCCD_L
    spd_[131] = spec_.Mirrored;
    WriteIdentity(328, 329, 20);
    Crc(0, 126, 126);
    // The second block has its own checksum over bytes 128 to 253, so the mirroring flag at 131
    // must be in place by now. The identity and XMP bytes lie outside both.
    Crc(128, 126, 254);
    if (spec_.XmpSpeed != 0) WriteDdr4Xmp(BinOf(spec_.XmpSpeed));
  }

  // From tRAS to tFAW, an XMP profile has the order of the standard bytes.
  void WriteDdr4LongTimes(const SpeedBin& bin, const RefreshTimes& refresh, unsigned first) {
    // Fills eleven bytes from first: 27 to 37 in the standard part, 404 to 414 in the profile.
    TimePair(first, bin.Tras, bin.Tras + bin.Taa);
    LongTime(first + 3, refresh.Trfc);
    LongTime(first + 5, refresh.Trfc2);
    LongTime(first + 7, refresh.Trfc4);
    NibbleTime(first + 9, bin.Tfaw[Page()]);
  }

  // A 4 Gbit module gets a Trfc of 350 ns here, while its standard bytes say 260.
  void WriteDdr4Xmp(const SpeedBin& bin) {
    Bytes(384, {0x0C, 0x4A, 0b01, 0x20});
    spd_[393] = 1 << 7 | 350 / 10;
    Time(396, 431, bin.Tck);
    Bytes(397, Ddr4Cl10To24);
    Time(401, 430, bin.Taa);
    Time(402, 429, bin.Taa);
    Time(403, 428, bin.Taa);
    // Modules of up to 8 Gbit devices share one profile, so that they can be mixed.
    WriteDdr4LongTimes(bin, Refresh[Log2(std::max(spec_.DensityGbit, 8u))], 404);
    Time(415, 426, bin.Trrd[Page()]);
    Time(416, 425, bin.TrrdL[Page()]);
  }

  // The bins give LPDDR3 only tCK and tAA, so the other core times are fixed here. XmpSpeed has no
  // effect.
  void WriteLpddr3() {
    Bytes(0, {0x23, 0x10});
    WriteGeometry(0x0F, 1 << 4, 8, 12);
    spd_[7] = 8;
    spd_[11] = 0b11;
    Time(18, 125, bin_.Tck);
    Bytes(20, {0xFF, 0x01});  // RL 3 to 16
    Time(24, 123, bin_.Taa);
    Time(26, 122, 18000);  // tRCD
    Time(27, 121, 21000);  // tRP of all banks
    Time(28, 120, 18000);  // and of one
    LongTime(29, refresh_.Lpddr3Trfc);
    WriteIdentity(328, 329, 20);
    Crc(0, 126, 126);
  }

  // The lowest bit stands for CL 7: bit 3 is 10 and bit 17 is 24. Bit 16 is clear, so 23 is left
  // out.
  static constexpr std::initializer_list<u8> Ddr4Cl10To24 = {0xF8, 0xFF, 0x02};

  // Must stay declared before bin_: members are initialised in this order, and BinOf reads spec_
  // to find the bin.
  const ModuleSpec& spec_;
  const SpeedBin& bin_;
  const RefreshTimes& refresh_;
  std::array<u8, 512> spd_{};
};

}  // namespace

FastestBinTimes FastestBin(DramType type) {
  // LPDDR3 has one set of core timings for every rate.
  if (type == Lpddr3)
    return {.Tck = 938,
            .Taa = 15000,
            .Trcd = 18000,
            .Trp = 18000,
            .TrpAllBanks = 21000,
            .Tras = 42000,
            .Trrd = 10000,
            .TrrdL = 10000,
            .Tfaw = 50000,
            .Twr = 15000,
            .Trtp = 7500,
            .TccdL = 0,
            .Twtr = 7500,
            .TwtrL = 7500};
  FastestBinTimes fastest{.Tck = INT_MAX,
                          .Taa = INT_MAX,
                          .Tras = INT_MAX,
                          .Trrd = INT_MAX,
                          .TrrdL = INT_MAX,
                          .Tfaw = INT_MAX,
                          .Twr = 15000,
                          .Trtp = 7500,
                          .TccdL = type == Ddr4 ? 5000 : 0,
                          .Twtr = type == Ddr4 ? 2500 : 7500,
                          .TwtrL = 7500};
  // A faster bin is not tighter in everything: DDR4-1600 has a tAA of 13750 ps, DDR4-2400 one of
  // 14160. So each time gets its own minimum.
  for (const SpeedBin& bin : Bins) {
    if (bin.Type != type) continue;
    fastest.Tck = std::min(fastest.Tck, bin.Tck);
    fastest.Taa = std::min(fastest.Taa, bin.Taa);
    fastest.Tras = std::min(fastest.Tras, bin.Tras);
    fastest.Trrd = std::min(fastest.Trrd, bin.Trrd[0]);
    // DDR3 rows hold 0 for TrrdL, which would win the minimum, so Trrd stands in.
    fastest.TrrdL = std::min(fastest.TrrdL, type == Ddr4 ? bin.TrrdL[0] : bin.Trrd[0]);
    fastest.Tfaw = std::min(fastest.Tfaw, bin.Tfaw[0]);
  }
  // The bins give tRCD and tRP equal to tAA.
  fastest.Trcd = fastest.Trp = fastest.TrpAllBanks = fastest.Taa;
  return fastest;
}

int RefreshFloorPs(DramType type, unsigned densityGbit) {
  // Other densities are mapped to a row as well: 0 counts as 1, 12 uses the 8 Gbit row, and
  // anything above 16 the last one.
  const RefreshTimes& refresh = Refresh[std::min<unsigned>(Log2(std::max(densityGbit, 1u)), std::size(Refresh) - 1)];
  return 1000 * (type == Lpddr3 ? refresh.Lpddr3Trfc : refresh.Trfc);
}

std::vector<unsigned> SpeedBins(DramType type) {
  std::vector<unsigned> speeds;
  for (const SpeedBin& bin : Bins) {
    if (bin.Type == type) speeds.push_back(bin.Speed);
  }
  return speeds;
}

Module BuildModule(const ModuleSpec& spec) { return {SpdWriter(spec).Build(), spec.Soldered}; }

}  // namespace sim
