// Where the SPD layouts and their XMP profiles keep each time.
#pragma once

#include "base/field.h"

namespace vey::mem {

// A count of medium timebases and a signed correction in fine ones; or a time that JEDEC fixes. Byte 0 means none.
struct SpdTime {
  u16 Low = 0;
  u16 High = 0;
  BitRange<> HighBits = Field<7, 0>{};
  u16 Fine = 0;
  u32 FixedPs = 0;

  constexpr bool IsGiven() const { return Low != 0 || FixedPs != 0; }
};

// Where Lpddr3 is not given, that of the image's layout serves; where an XMP time is not given, the standard one.
// The XMP bytes are those of profile 1.
struct SpdTimes {
  SpdTime Ddr3, Ddr4, Lpddr3, XmpDdr3, XmpDdr4;
  SpdTime Lpddr3InDdr3Layout;
};

inline constexpr u16 XmpDdr3ProfileSize = 35;
inline constexpr u16 XmpDdr4ProfileSize = 47;

namespace spd_times {

constexpr SpdTime Byte(u16 medium, u16 fine = 0) { return {.Low = medium, .Fine = fine}; }
constexpr SpdTime Word(u16 low) { return {.Low = low, .High = static_cast<u16>(low + 1)}; }
constexpr SpdTime LowNibble(u16 high, u16 low) { return {low, high, Field<3, 0>{}}; }
constexpr SpdTime HighNibble(u16 high, u16 low, u16 fine) { return {low, high, Field<7, 4>{}, fine}; }
constexpr SpdTime Ps(u32 picoseconds) { return {.FixedPs = picoseconds}; }

// clang-format off
//                                 DDR3               DDR4               LPDDR3         XMP DDR3                   XMP DDR4
inline constexpr SpdTimes Tck   = {Byte(12, 34),      Byte(18, 125),     {},            Byte(186, 211),            Byte(396, 431)};
inline constexpr SpdTimes Taa   = {Byte(16, 35),      Byte(24, 123),     {},            Byte(187, 212),            Byte(401, 430)};
inline constexpr SpdTimes Tcwl  = {{},                {},                {},            Byte(190),                 {}};
inline constexpr SpdTimes Tras  = {LowNibble(21, 22), LowNibble(27, 28), Ps(42'000),    LowNibble(194, 195),       LowNibble(404, 405)};
inline constexpr SpdTimes Trcd  = {Byte(18, 36),      Byte(25, 122),     Byte(26, 122), Byte(192, 214),            Byte(402, 429)};
inline constexpr SpdTimes Trc   = {{},                {},                {},            HighNibble(194, 196, 215), HighNibble(404, 406, 427)};
inline constexpr SpdTimes Trefi = {Ps(7'800'000),     Ps(7'800'000),     Ps(3'900'000), Word(197),                 {}};
inline constexpr SpdTimes Trfc  = {Word(24),          Word(30),          Word(29),      Word(199),                 Word(407)};
inline constexpr SpdTimes Trp   = {Byte(20, 37),      Byte(26, 121),     Byte(28, 120), Byte(191, 213),            Byte(403, 428)};
inline constexpr SpdTimes Tfaw  = {LowNibble(28, 29), LowNibble(36, 37), Ps(50'000),    LowNibble(203, 204),       LowNibble(413, 414)};
inline constexpr SpdTimes Trrd  = {Byte(19),          Ps(10'000),        Ps(10'000),    Byte(202),                 {}};
inline constexpr SpdTimes Trtp  = {Byte(27),          Ps(7'500),         Ps(7'500),     Byte(201),                 {}};
inline constexpr SpdTimes Twr   = {Byte(17),          Ps(15'000),        Ps(15'000),    Byte(193),                 {}};
inline constexpr SpdTimes Twtr  = {Byte(26),          {},                Ps(7'500),     Byte(205),                 {}};
inline constexpr SpdTimes Trfc2 = {{},                Word(32),          {},            {},                        Word(409)};
inline constexpr SpdTimes Trfc4 = {{},                Word(34),          {},            {},                        Word(411)};
inline constexpr SpdTimes TrrdL = {{},                Byte(39, 118),     {},            {},                        Byte(416, 425)};
inline constexpr SpdTimes TrrdS = {{},                Byte(38, 119),     {},            {},                        Byte(415, 426)};
inline constexpr SpdTimes TwtrL = {{},                Ps(7'500),         {},            {},                        {}};
inline constexpr SpdTimes TwtrS = {{},                Ps(2'500),         {},            {},                        {}};
inline constexpr SpdTimes NMode = {{},                {},                {},            Byte(208),                 {}};
// clang-format on
inline constexpr SpdTimes TrpAb = {.Lpddr3 = Byte(27, 121), .Lpddr3InDdr3Layout = Byte(39, 40)};

}  // namespace spd_times
}  // namespace vey::mem
