// What JEDEC defines for the devices that the board models (DDR3 and DDR3L, DDR4, LPDDR3): every field of their mode
// registers with the codes that each technology defines, and every wait of their power-up and reset sequences. The
// devices hold the firmware to these lists; the tables in dram_jedec.cpp are the one place where they are written.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "sim/board/bus.h"

namespace sim {

enum class DramType { Ddr4, Ddr3, Lpddr3 };

std::string_view NameOf(DramType type);

// A value that JEDEC gives by speed bin, from the slowest bin, each by its shortest clock in ps. Each bin runs from its
// own shortest clock up to that of the next slower one, so a clock between two is held to the faster; one faster than
// every bin takes the fastest bin's value.
struct BinRow {
  int Tck, Value;
};
int ValueAtClock(std::span<const BinRow> rows, double tckPs);

// --- Mode registers

// What a code means: ohms, clocks, or only that JEDEC defines it. Terminations that are off mean 0.
inline constexpr int ReservedCode = -1;
inline constexpr int HighImpedance = -2;  // DDR4's Rtt_WR that turns the termination off while the rank is written

struct ModeRegisterField {
  DramType Type;
  u8 Register;
  std::string_view Name;
  u16 Bits;  // of the register, the code's lowest bit first
  // What each code means; codes past the end are reserved. Empty where every code is defined and the board needs no
  // meaning.
  std::span<const int> ByCode;
  // LPDDR3's write recovery takes one more bit from another register, above the others.
  u8 ExtraRegister = 0, ExtraBit = 0;
  bool HasExtra = false;
  // An LPDDR3 register that takes whole commands: the only values that it defines.
  std::span<const u8> OnlyCodes{};
};

// Every field that the devices decode. A register that no field names is one that the technology lacks, and a bit
// that no field of its register names is reserved: both must be written as 0 (an LPDDR3 register that is absent
// must not be written at all).
std::span<const ModeRegisterField> ModeRegisterFields();

const ModeRegisterField& FieldNamed(DramType type, u8 number, std::string_view name);

// The code of a field in the registers as they are, and what it means.
u32 CodeOf(const ModeRegisterField& field, std::span<const u16> registers);
int MeaningOf(const ModeRegisterField& field, std::span<const u16> registers);

// Why a write of `registers[number]` leaves a code that JEDEC does not define, or an empty text. `written` has a bit
// for each register written since the devices' reset; a field that reads another register is judged once both are.
std::string UndefinedCode(DramType type, u8 number, std::span<const u16> registers, u64 written);

// --- Power-up and reset

enum class Wait {
  ResetAtPowerUp,  // RESET# low from power-on to its first release
  ResetPulse,      // RESET# low again, with the supply stable
  CkeLowAtReset,   // CKE low before RESET# is released
  ResetToCke,      // from RESET# released to CKE high
  Txpr,            // from CKE high to the first mode-register command
  Tmrd,            // between two mode-register commands
  Tmod,            // from a mode-register command to any other command
  Tdllk,           // from a DLL reset to the first read or write
  Tzqinit,         // the first long calibration after a reset, before any other command
  Tzqoper,         // a later long calibration
  Tzqcs,           // a short calibration
  Tinit3,          // LPDDR3: from CKE high to the RESET command after power-up
  Tinit5,          // LPDDR3: the devices' own initialization after the RESET command, before any command but MRR
  LpddrZqReset,    // LPDDR3: a calibration reset (MR10 0xC3)
  Tmrw,            // LPDDR3: between two mode-register writes
};

struct WaitRule {
  Wait Name;
  DramType Type;
  std::string_view Symbol;  // JEDEC's, as the board names the rule
  std::string_view Between;
  double LeastNs;
  int LeastClocks;  // the wait is the longer of the two
  // tXPR adds the devices' refresh time to its nanoseconds.
  bool PlusTrfc = false;
};

// Every wait that the devices count.
std::span<const WaitRule> WaitRules();

const WaitRule& RuleOf(Wait name, DramType type);
// In ns at this clock, with the devices' tRFC where the rule takes it.
double LeastNs(const WaitRule& rule, double tckPs, double trfcPs);

}  // namespace sim
