/*
 * Holds the mode-register fields and the power-up waits of the modelled DRAM types as constant
 * tables, and answers questions about them by linear search. A field's row says which register
 * bits form its code, and CodeOf packs those bits into a number that indexes the field's table of
 * meanings. UndefinedCode goes through the same rows to judge a register write, so one row serves
 * both for decoding a value and for rejecting it. The waits work alike: RuleOf finds a row by name
 * and type, and LeastNs turns it into nanoseconds at a given clock. Nothing here keeps state;
 * callers pass in the registers and the clock.
 */
#include "sim/board/dram_jedec.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>

#include <fmt/core.h>

namespace sim {
namespace {

// Fills the gaps in the tables below, so that an entry's index stays equal to its code. Real
// meanings are 0 or more, or HighImpedance (-2), so -1 can't be mistaken for one.
constexpr int R = ReservedCode;

// A code that is defined and means nothing that the board needs.
constexpr int Flag[] = {0, 1};
// In this table and the next each code means itself; listing them all is what makes every code
// count as defined.
constexpr int Bits2[] = {0, 1, 2, 3};
constexpr int Bits3[] = {0, 1, 2, 3, 4, 5, 6, 7};
constexpr int BurstLength[] = {8, 1, 4, R};      // BL8, BC4 or BL8 on the fly, BC4
// The entries 1 and 2 are distances below CL, not clocks: a reader has to subtract them from the
// CAS latency, and must treat 0 as no additive latency.
constexpr int AdditiveLatency[] = {0, 1, 2, R};  // 0, CL - 1, CL - 2
constexpr int NormalNotTest[] = {0, R};          // test mode is the maker's alone

// --- DDR3 and DDR3L: MR0 to MR3 on BA2:0, A15:0

// CL by A6 A5 A4 A2, A2 lowest: codes 0001, 0011 and 0101 are CL 12 to 14.
constexpr int Ddr3Cl[] = {R, 12, 5, 13, 6, 14, 7, R, 8, R, 9, R, 10, R, 11, R};
// The order isn't monotonic: code 0 is the longest, 16 clocks, and code 1 the shortest, 5.
constexpr int Ddr3WriteRecovery[] = {16, 5, 6, 7, 8, 10, 12, 14};
// A1 is the code's low bit although A5 lies further up the register: A1 alone is code 1, 34 ohm,
// while A5 alone is code 2, which is reserved.
constexpr int Ddr3Drive[] = {40, 34, R, R};                   // RZQ/6, RZQ/7 by A5 A1
// With A2 lowest, A6 and A2 set together are code 3, 40 ohm, and A9 alone is code 4, 20 ohm.
constexpr int Ddr3RttNom[] = {0, 60, 120, 40, 20, 30, R, R};  // by A9 A6 A2
constexpr int Ddr3Cwl[] = {5, 6, 7, 8, 9, 10, R, R};
constexpr int Ddr3RttWr[] = {0, 60, 120, R};
constexpr int Ddr3MprLocation[] = {0, R, R, R};  // only the predefined pattern

// --- DDR4: MR0 to MR6 on BG0 BA1:0, A13:0

// CL by A12 A6 A5 A4 A2, A2 lowest.
constexpr int Ddr4Cl[] = {9,  10, 11, 12, 13, 14, 15, 16, 18, 20, 22, 24, 23, 17, 19, 21,
                          25, 26, 27, 28, R,  30, R,  32, R,  R,  R,  R,  R,  R,  R,  R};
// WR by A13 A11 A10 A9; the read-to-precharge time is half of it.
constexpr int Ddr4WriteRecovery[] = {10, 12, 14, 16, 18, 20, 24, 22, 26, 28};
constexpr int Ddr4Drive[] = {34, 48, R, R};  // RZQ/7, RZQ/5
constexpr int Ddr4Rtt[] = {0,   60, 120, 40,
                           240, 48, 80,  34};  // Rtt_Nom and Rtt_Park: off, RZQ/4, /2, /6, /1, /5, /3, /7
// Steps by one clock up to code 3 (12), then by two, so the latency can't be computed as 9 plus
// the code.
constexpr int Ddr4Cwl[] = {9, 10, 11, 12, 14, 16, 18, 20};
// The field has three bits but the table five entries; codes 5 to 7 fall past its end and
// MeaningOf reports them as reserved.
constexpr int Ddr4RttWr[] = {0, 120, 240, HighImpedance, 80};  // off (dynamic ODT off), RZQ/2, RZQ/1, Hi-Z, RZQ/3
// 12 and 14 are labels for the two on-the-fly modes, not refresh rates, so they must not be used
// as multipliers.
constexpr int Ddr4RefreshMode[] = {1, 2, 4, R, R, 12, 14, R};  // fixed 1x, 2x, 4x; on the fly 1x/2x, 1x/4x
constexpr int Ddr4WriteCommandLatency[] = {4, 5, 6, R};
constexpr int Ddr4MprReadFormat[] = {0, 1, 2, R};  // serial, parallel, staggered
constexpr int Ddr4CsToCommandLatency[] = {0, 3, 4, 5, 6, 8, R, R};
constexpr int Preamble[] = {1, 2};  // clocks
constexpr int Ddr4ParityLatency[] = {0, 4, 5, 6, 8, R, R, R};
constexpr int Ddr4TccdL[] = {4, 5, 6, 7, 8, R, R, R};
// VrefDQ: 51 steps in each range, from 60 % (range 1) or 45 % (range 2) of VDDQ.
constexpr auto Ddr4VrefDq = [] {
  std::array<int, 64> codes{};
  // Codes 51 to 63 fit in the six bits but lie beyond the last step, so they are marked reserved.
  // The meaning of the others is the step number, not a voltage.
  for (int code = 0; code < 64; ++code) codes[code] = code <= 50 ? code : R;
  return codes;
}();

// --- LPDDR3: MRW to MR0 to MR63, eight bits each

constexpr int LpddrBurstLength[] = {R, R, R, 8, R, R, R, R};
// nWR by OP7:5 of MR1, with nWRE (MR2 OP4) above them.
constexpr int LpddrWriteRecovery[] = {R, 3, R, R, 6, R, 8, 9, 10, 11, 12, R, 14, R, 16, R};
constexpr int LpddrReadLatency[] = {R, 3, R, R, 6, R, 8, 9, 10, 11, 12, R, 14, R, 16, R};  // with its WL
// 34.3, 40 and 48 ohm; then pull-down and pull-up apart (34.3/40, 40/48, 34.3/48), as their mean.
constexpr int LpddrDrive[] = {R, 34, 40, 48, R, R, R, R, R, 37, 44, 41};
constexpr int LpddrDqOdt[] = {0, 60, 120, 240};              // off, RZQ/4, RZQ/2, RZQ/1
// These lists and the three below hold whole register values, not meanings by code; they go into
// OnlyCodes, where a value is looked up rather than used as an index.
constexpr u8 LpddrCalibration[] = {0xFF, 0xAB, 0x56, 0xC3};  // initial, long, short, reset
constexpr u8 LpddrCaTrainingEntry[] = {0xA4};
constexpr u8 LpddrCaTrainingExit[] = {0xA8};
constexpr u8 LpddrCaTrainingOf4And9[] = {0xC0};

// The order of the list is lost in the mask: a code is always built from the lowest register bit
// upwards, and the tables have to be laid out to match. Bits must be below 16.
constexpr u16 BitsAt(std::initializer_list<unsigned> bits) {
  u16 mask = 0;
  for (const unsigned bit : bits) mask |= 1u << bit;
  return mask;
}
// Both ends are included: Span(11, 9) is 0xFFF without 0x1FF, which is 0xE00.
constexpr u16 Span(unsigned high, unsigned low) { return static_cast<u16>(((2u << high) - 1) & ~((1u << low) - 1)); }

using enum DramType;

// Leaving a bit out of every row of its register makes it reserved, so a row is needed even for a
// bit whose meaning nobody reads. That is why bit 4 of LPDDR3's MR2 has its own row besides being
// the extra bit of the write recovery in MR1. The trailing 2, 4, true in that row are the extra
// register, its bit and HasExtra. Names are lookup keys for FieldNamed, so changing one breaks
// callers that ask for the old text.
const ModeRegisterField Fields[] = {
    {Ddr3, 0, "burst length", Span(1, 0), BurstLength},
    {Ddr3, 0, "CAS latency", BitsAt({2, 4, 5, 6}), Ddr3Cl},
    {Ddr3, 0, "read burst type", BitsAt({3}), Flag},
    {Ddr3, 0, "test mode", BitsAt({7}), NormalNotTest},
    {Ddr3, 0, "DLL reset", BitsAt({8}), Flag},
    {Ddr3, 0, "write recovery", Span(11, 9), Ddr3WriteRecovery},
    {Ddr3, 0, "precharge power-down", BitsAt({12}), Flag},
    {Ddr3, 1, "DLL disable", BitsAt({0}), Flag},
    {Ddr3, 1, "output drive strength", BitsAt({1, 5}), Ddr3Drive},
    {Ddr3, 1, "Rtt_Nom", BitsAt({2, 6, 9}), Ddr3RttNom},
    {Ddr3, 1, "additive latency", Span(4, 3), AdditiveLatency},
    {Ddr3, 1, "write leveling", BitsAt({7}), Flag},
    {Ddr3, 1, "TDQS", BitsAt({11}), Flag},
    {Ddr3, 1, "output disable", BitsAt({12}), Flag},
    {Ddr3, 2, "partial array self-refresh", Span(2, 0), Bits3},
    {Ddr3, 2, "CAS write latency", Span(5, 3), Ddr3Cwl},
    {Ddr3, 2, "auto self-refresh", BitsAt({6}), Flag},
    {Ddr3, 2, "self-refresh temperature", BitsAt({7}), Flag},
    {Ddr3, 2, "Rtt_WR", Span(10, 9), Ddr3RttWr},
    {Ddr3, 3, "MPR location", Span(1, 0), Ddr3MprLocation},
    {Ddr3, 3, "MPR", BitsAt({2}), Flag},

    {Ddr4, 0, "burst length", Span(1, 0), BurstLength},
    {Ddr4, 0, "CAS latency", BitsAt({2, 4, 5, 6, 12}), Ddr4Cl},
    {Ddr4, 0, "read burst type", BitsAt({3}), Flag},
    {Ddr4, 0, "test mode", BitsAt({7}), NormalNotTest},
    {Ddr4, 0, "DLL reset", BitsAt({8}), Flag},
    {Ddr4, 0, "write recovery", BitsAt({9, 10, 11, 13}), Ddr4WriteRecovery},
    {Ddr4, 1, "DLL enable", BitsAt({0}), Flag},
    {Ddr4, 1, "output drive strength", Span(2, 1), Ddr4Drive},
    {Ddr4, 1, "additive latency", Span(4, 3), AdditiveLatency},
    {Ddr4, 1, "write leveling", BitsAt({7}), Flag},
    {Ddr4, 1, "Rtt_Nom", Span(10, 8), Ddr4Rtt},
    {Ddr4, 1, "TDQS", BitsAt({11}), Flag},
    {Ddr4, 1, "output disable", BitsAt({12}), Flag},
    {Ddr4, 2, "CAS write latency", Span(5, 3), Ddr4Cwl},
    {Ddr4, 2, "low-power auto self-refresh", Span(7, 6), Bits2},
    {Ddr4, 2, "Rtt_WR", Span(11, 9), Ddr4RttWr},
    {Ddr4, 2, "write CRC", BitsAt({12}), Flag},
    {Ddr4, 3, "MPR page", Span(1, 0), Bits2},
    {Ddr4, 3, "MPR", BitsAt({2}), Flag},
    {Ddr4, 3, "gear-down mode", BitsAt({3}), Flag},
    {Ddr4, 3, "per-DRAM addressability", BitsAt({4}), Flag},
    {Ddr4, 3, "temperature sensor readout", BitsAt({5}), Flag},
    {Ddr4, 3, "fine granularity refresh", Span(8, 6), Ddr4RefreshMode},
    {Ddr4, 3, "write command latency", Span(10, 9), Ddr4WriteCommandLatency},
    {Ddr4, 3, "MPR read format", Span(12, 11), Ddr4MprReadFormat},
    {Ddr4, 4, "maximum power-down", BitsAt({1}), Flag},
    {Ddr4, 4, "temperature-controlled refresh range", BitsAt({2}), Flag},
    {Ddr4, 4, "temperature-controlled refresh", BitsAt({3}), Flag},
    {Ddr4, 4, "internal Vref monitor", BitsAt({4}), Flag},
    {Ddr4, 4, "soft post-package repair", BitsAt({5}), Flag},
    {Ddr4, 4, "CS to command latency", Span(8, 6), Ddr4CsToCommandLatency},
    {Ddr4, 4, "self-refresh abort", BitsAt({9}), Flag},
    {Ddr4, 4, "read preamble training", BitsAt({10}), Flag},
    {Ddr4, 4, "read preamble", BitsAt({11}), Preamble},
    {Ddr4, 4, "write preamble", BitsAt({12}), Preamble},
    {Ddr4, 4, "post-package repair", BitsAt({13}), Flag},
    {Ddr4, 5, "C/A parity latency", Span(2, 0), Ddr4ParityLatency},
    {Ddr4, 5, "CRC error clear", BitsAt({3}), Flag},
    {Ddr4, 5, "C/A parity error status", BitsAt({4}), Flag},
    {Ddr4, 5, "ODT input buffer in power-down", BitsAt({5}), Flag},
    {Ddr4, 5, "Rtt_Park", Span(8, 6), Ddr4Rtt},
    {Ddr4, 5, "C/A parity persistent error", BitsAt({9}), Flag},
    {Ddr4, 5, "data mask", BitsAt({10}), Flag},
    {Ddr4, 5, "write DBI", BitsAt({11}), Flag},
    {Ddr4, 5, "read DBI", BitsAt({12}), Flag},
    {Ddr4, 6, "VrefDQ value", Span(5, 0), Ddr4VrefDq},
    {Ddr4, 6, "VrefDQ range", BitsAt({6}), Flag},
    {Ddr4, 6, "VrefDQ training", BitsAt({7}), Flag},
    {Ddr4, 6, "tCCD_L", Span(12, 10), Ddr4TccdL},

    {Lpddr3, 1, "burst length", Span(2, 0), LpddrBurstLength},
    {Lpddr3, 1, "write recovery", Span(7, 5), LpddrWriteRecovery, 2, 4, true},
    {Lpddr3, 2, "read and write latency", Span(3, 0), LpddrReadLatency},
    {Lpddr3, 2, "nWR above 9", BitsAt({4}), Flag},
    {Lpddr3, 2, "write latency set B", BitsAt({6}), Flag},
    {Lpddr3, 2, "write leveling", BitsAt({7}), Flag},
    {Lpddr3, 3, "output drive strength", Span(3, 0), LpddrDrive},
    {Lpddr3, 10, "calibration", Span(7, 0), {}, 0, 0, false, LpddrCalibration},
    {Lpddr3, 11, "DQ ODT", Span(1, 0), LpddrDqOdt},
    {Lpddr3, 11, "ODT in power-down", BitsAt({2}), Flag},
    {Lpddr3, 16, "PASR bank mask", Span(7, 0)},
    {Lpddr3, 17, "PASR segment mask", Span(7, 0)},
    {Lpddr3, 41, "CA training entry", Span(7, 0), {}, 0, 0, false, LpddrCaTrainingEntry},
    {Lpddr3, 42, "CA training exit", Span(7, 0), {}, 0, 0, false, LpddrCaTrainingExit},
    {Lpddr3, 48, "CA training of CA4 and CA9", Span(7, 0), {}, 0, 0, false, LpddrCaTrainingOf4And9},
    {Lpddr3, 63, "reset", Span(7, 0)},
};

// The address bits that carry a mode register's value.
u16 ValueBits(DramType type) { return type == Ddr3 ? 0xFFFF : type == Ddr4 ? 0x3FFF : 0xFF; }

}  // namespace

std::string_view NameOf(DramType type) { return type == Ddr4 ? "DDR4" : type == Ddr3 ? "DDR3" : "LPDDR3"; }

std::span<const ModeRegisterField> ModeRegisterFields() { return Fields; }

// All three keys are needed, since names recur across types and registers: write leveling is in
// MR1 for DDR4 but in MR2 for LPDDR3. The reference points into the static table and stays valid.
// A miss throws, as it can only be a mistake in the calling code, not in the firmware's values.
const ModeRegisterField& FieldNamed(DramType type, u8 number, std::string_view name) {
  for (const ModeRegisterField& field : Fields) {
    if (field.Type == type && field.Register == number && field.Name == name) return field;
  }
  throw std::logic_error(fmt::format("{} has no field {} in MR{}", NameOf(type), name, number));
}

// Gathers scattered bits into a dense number. For DDR3's CAS latency the bits are 2, 4, 5 and 6,
// so MR0 = 0x20 has only the third of them set and gives code 4, which Ddr3Cl maps to CL 6. The
// span must reach the field's register and, where it has one, its extra register.
u32 CodeOf(const ModeRegisterField& field, std::span<const u16> registers) {
  u32 code = 0;
  unsigned next = 0;
  for (unsigned bit = 0; bit < 16; ++bit) {
    // `next` moves on only for bits that belong to the field, set or clear; a clear bit must still
    // take its place in the code.
    if (BitSet(field.Bits, bit)) code |= u32{BitSet(registers[field.Register], bit)} << next++;
  }
  // After the loop `next` is the number of bits in the field, so the extra bit lands just above
  // them. LPDDR3's MR1 bits 7:5 = 010 with MR2 bit 4 set give 2 + 8 = 10, a write recovery of 12.
  if (field.HasExtra) code |= u32{BitSet(registers[field.ExtraRegister], field.ExtraBit)} << next;
  return code;
}

int MeaningOf(const ModeRegisterField& field, std::span<const u16> registers) {
  const u32 code = CodeOf(field, registers);
  // The bound matters because tables may be shorter than the field allows: DDR4's write recovery
  // has four bits and ten entries. A field with an empty table always comes out as reserved here,
  // so check for that before relying on the answer.
  return code < field.ByCode.size() ? field.ByCode[code] : ReservedCode;
}

// The new value must already be in `registers`, and its bit in `written`, when this is called. It
// checks that the register exists, then its reserved bits, then the codes, and reports only the
// first thing it finds.
std::string UndefinedCode(DramType type, u8 number, std::span<const u16> registers, u64 written) {
  u16 named = 0;
  bool exists = false;
  for (const ModeRegisterField& field : Fields) {
    if (field.Type == type && field.Register == number) {
      named |= field.Bits;
      exists = true;
    }
  }
  if (!exists) return fmt::format("{} devices have no MR{} to write", NameOf(type), number);
  // Bits outside ValueBits are ignored, so bits 15 and 14 of a DDR4 value are never reported. If
  // several reserved bits are set, the lowest is named: 0x60 in DDR4's MR1 gives bit 5.
  if (const u16 reserved = registers[number] & ValueBits(type) & ~named; reserved != 0)
    return fmt::format("MR{} bit {} is one that {} reserves", number, std::countr_zero(reserved), NameOf(type));

  for (const ModeRegisterField& field : Fields) {
    // A write can also change a field that belongs to another register: writing LPDDR3's MR2
    // alters the top bit of the write recovery in MR1, so that code is judged again.
    const bool reads = field.Register == number || (field.HasExtra && field.ExtraRegister == number);
    if (field.Type != type || !reads) continue;
    // Until both halves have been written the code is only half known. MR1 bits 7:5 = 010 is
    // reserved while the extra bit reads 0, yet valid once MR2 sets it, so judging early would
    // reject a legal sequence.
    if (field.HasExtra && !(BitSet(written, field.Register) && BitSet(written, field.ExtraRegister))) continue;
    const u32 code = CodeOf(field, registers);
    // A list of whole values takes precedence, then an empty table accepts everything. The empty
    // case has to be tested before MeaningOf, which would call each such code reserved.
    // HighImpedance is negative but defined, hence the comparison with ReservedCode and not with
    // zero.
    const bool defined = !field.OnlyCodes.empty() ? std::ranges::count(field.OnlyCodes, code) != 0
                         : field.ByCode.empty()   ? true
                                                  : MeaningOf(field, registers) != ReservedCode;
    // Names the field's own register, which differs from `number` when the write was to the extra
    // register.
    if (!defined)
      return fmt::format("MR{} {} code {:#x} is one that {} reserves", field.Register, field.Name, code, NameOf(type));
  }
  return {};
}

// --- Power-up and reset

namespace {

using enum Wait;

// The two numbers are nanoseconds and clocks; a 0 leaves the other to decide. A wait that a
// technology lacks has no row, and asking RuleOf for it throws. A new type or wait therefore needs
// its rows here before anything looks them up.
constexpr WaitRule Waits[] = {
    {ResetAtPowerUp, Ddr3, "RESET# at power-up", "RESET# low from power-on to its first release", 200'000, 0},
    {ResetPulse, Ddr3, "RESET# pulse", "RESET# low with the supply stable", 100, 0},
    {CkeLowAtReset, Ddr3, "CKE before RESET#", "CKE low before RESET# is released", 10, 0},
    {ResetToCke, Ddr3, "RESET# to CKE", "from RESET# released to CKE high", 500'000, 0},
    {Txpr, Ddr3, "tXPR", "from CKE high to the first mode-register command", 10, 5, true},
    {Tmrd, Ddr3, "tMRD", "between two mode-register commands", 0, 4},
    {Tmod, Ddr3, "tMOD", "from a mode-register command to another command", 15, 12},
    {Tdllk, Ddr3, "tDLLK", "from a DLL reset to the first read or write", 0, 512},
    {Tzqinit, Ddr3, "tZQinit", "from the first ZQCL after a reset to another command", 640, 512},
    {Tzqoper, Ddr3, "tZQoper", "from a later ZQCL to another command", 320, 256},
    {Tzqcs, Ddr3, "tZQCS", "from a ZQCS to another command", 80, 64},

    {ResetAtPowerUp, Ddr4, "tPW_RESET_L", "RESET# low from power-on to its first release", 200'000, 0},
    {ResetPulse, Ddr4, "tPW_RESET_S", "RESET# low with the supply stable", 1'000, 0},
    {CkeLowAtReset, Ddr4, "CKE before RESET#", "CKE low before RESET# is released", 10, 0},
    {ResetToCke, Ddr4, "RESET# to CKE", "from RESET# released to CKE high", 500'000, 0},
    {Txpr, Ddr4, "tXPR", "from CKE high to the first mode-register command", 10, 5, true},
    {Tmrd, Ddr4, "tMRD", "between two mode-register commands", 0, 8},
    {Tmod, Ddr4, "tMOD", "from a mode-register command to another command", 15, 24},
    // From 597 clocks at DDR4-1866 and below to 1024 at DDR4-3200; LeastNs takes the data rate.
    {Tdllk, Ddr4, "tDLLK", "from a DLL reset to the first read or write", 0, 597},
    {Tzqinit, Ddr4, "tZQinit", "from the first ZQCL after a reset to another command", 0, 1024},
    {Tzqoper, Ddr4, "tZQoper", "from a later ZQCL to another command", 0, 512},
    {Tzqcs, Ddr4, "tZQCS", "from a ZQCS to another command", 0, 128},

    {Tinit3, Lpddr3, "tINIT3", "from CKE high to the RESET command after power-up", 200'000, 0},
    {Tinit5, Lpddr3, "tINIT5", "from the RESET command to any command but MRR", 10'000, 0},
    {Tzqinit, Lpddr3, "tZQINIT", "from the initial calibration to another command", 1'000, 0},
    {Tzqoper, Lpddr3, "tZQCL", "from a long calibration to another command", 360, 6},
    {Tzqcs, Lpddr3, "tZQCS", "from a short calibration to another command", 90, 6},
    {LpddrZqReset, Lpddr3, "tZQRESET", "from a calibration reset to another command", 50, 3},
    {Tmrw, Lpddr3, "tMRW", "between two mode-register writes", 0, 10},
};

// DDR4's tDLLK in clocks: 597 up to DDR4-1866, 768 up to 2400, 854 at 2666, 940 at 2933, 1024 at 3200.
constexpr BinRow Ddr4DllLock[] = {{1071, 597}, {833, 768}, {750, 854}, {682, 940}, {625, 1024}};

}  // namespace

// Rows must run from the longest clock to the shortest, as the first match wins, and there must be
// at least one, because the fallback reads the last. The extra 1 ps absorbs rounding: a clock of
// 832.5 ps still matches the 833 row. With Ddr4DllLock, 937.5 ps is too fast for 1071 and gets 768
// from the 833 row.
int ValueAtClock(std::span<const BinRow> rows, double tckPs) {
  const auto bin = std::ranges::find_if(rows, [&](const BinRow& row) { return row.Tck <= tckPs + 1; });
  return bin != rows.end() ? bin->Value : rows.back().Value;
}

std::span<const WaitRule> WaitRules() { return Waits; }

// Symbols aren't unique, as several technologies share names such as tMRD with different limits,
// so the lookup takes the type as well as the wait.
const WaitRule& RuleOf(Wait name, DramType type) {
  for (const WaitRule& rule : Waits) {
    if (rule.Name == name && rule.Type == type) return rule;
  }
  throw std::logic_error(fmt::format("{} has no such wait", NameOf(type)));
}

double LeastNs(const WaitRule& rule, double tckPs, double trfcPs) {
  // The 597 clocks in DDR4's tDLLK row are thus not used here; changing that row alone wouldn't
  // change the limit, which comes from Ddr4DllLock.
  const int clocks = rule.Name == Tdllk && rule.Type == Ddr4 ? ValueAtClock(Ddr4DllLock, tckPs) : rule.LeastClocks;
  // `trfcPs` is in picoseconds and counts only for rules with PlusTrfc: with a tRFC of 260,000 ps,
  // tXPR needs 10 + 260 = 270 ns.
  const double ns = rule.LeastNs + (rule.PlusTrfc ? trfcPs / 1000 : 0);
  // Clocks are converted at the given period before comparing. DDR4's tMOD at 833 ps is 24 clocks,
  // 19.992 ns, which exceeds its 15 ns; at a shorter clock of 625 ps both come to 15 ns.
  return std::max(ns, clocks * tckPs / 1000);
}

}  // namespace sim
