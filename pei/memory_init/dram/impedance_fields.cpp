/*
 * Converts between the table index of an impedance setting and the mode register bits that hold
 * it. Rows ties a technology and a setting to a register, a bit mask and a table of ohms.
 * FindImpedanceField hands out the field of a row, whose Get and With read or replace those bits
 * in a register value passed in, and HoldsImpedanceCodes checks stored values against the same
 * rows. Nothing here sends a command.
 */
#include "pei/memory_init/dram/impedance_fields.h"

#include <algorithm>

#include "base/bits.h"
#include "base/field.h"

namespace vey::mem {
namespace {

// With an Rtt_WR of 0 the DRAM keeps its other termination during writes.
constexpr u16 Ddr4RttWrOhms[] = {0, 120, 240, OhmsOff, 80};
// The index is the code in the register, so the order is fixed: code 3 means 40 ohms.
constexpr u16 Ddr4RttOhms[] = {OhmsOff, 60, 120, 40, 240, 48, 80, 34};
constexpr u16 Ddr4DriveOhms[] = {34, 48};
constexpr u16 Ddr3RttWrOhms[] = {0, 60, 120};
constexpr u16 Ddr3RttNomOhms[] = {OhmsOff, 60, 120, 40, 20, 30};
constexpr u16 Ddr3DriveOhms[] = {40, 34};
constexpr u16 Lpddr3OdtOhms[] = {OhmsOff, 60, 120, 240};
constexpr u16 Lpddr3DriveOhms[] = {34, 40, 48};

struct Row {
  DdrTechnology Technology;
  OptSettingCode Code;
  ImpedanceField Place;
};

using enum DdrTechnology;
constexpr Row Rows[] = {
    {Ddr4, OptDramRttWr, {2, Field<11, 9>::Mask, Ddr4RttWrOhms}},
    {Ddr4, OptDramRttNom, {1, Field<10, 8>::Mask, Ddr4RttOhms}},
    {Ddr4, OptDramRttPark, {5, Field<8, 6>::Mask, Ddr4RttOhms}},
    {Ddr4, OptDramDrive, {1, Field<2, 1>::Mask, Ddr4DriveOhms}},
    {Ddr3, OptDramRttWr, {2, Field<10, 9>::Mask, Ddr3RttWrOhms}},
    {Ddr3, OptDramRttNom, {1, BitAt(9) | BitAt(6) | BitAt(2), Ddr3RttNomOhms}},
    {Ddr3, OptDramDrive, {1, BitAt(5) | BitAt(1), Ddr3DriveOhms}},
    {Lpddr3, OptDramRttWr, {11, Field<1, 0>::Mask, Lpddr3OdtOhms}},
    {Lpddr3, OptDramDrive, {3, Field<3, 0>::Mask, Lpddr3DriveOhms, 1}},
};

}  // namespace

u8 ImpedanceField::Limit(i32 value) const { return std::clamp<i32>(value, 0, Ohms.size() - 1); }

// Packs the field's bits into one number, in the order in which With spreads them, so the two undo
// each other. The result is not limited: an LPDDR3 drive field of 0 gives 0 - 1 = -1, which Get
// raises to 0, so HoldsCode sees a difference and says no.
i32 ImpedanceField::PlaceOf(u16 modeRegister) const {
  i32 code = 0;
  u8 place = 0;
  for (u8 bit : BitsOf(Bits)) code |= HasBit(modeRegister, bit) << place++;
  return code - FirstCode;
}

u8 ImpedanceField::Get(u16 modeRegister) const { return Limit(PlaceOf(modeRegister)); }

u16 ImpedanceField::With(u16 modeRegister, i32 value) const {
  const u8 code = Limit(value) + FirstCode;
  // The old code has to go first, since the loop only sets bits.
  modeRegister &= ~Bits;
  u8 place = 0;
  for (u8 bit : BitsOf(Bits)) modeRegister |= HasBit(code, place++) << bit;
  return modeRegister;
}

// The masks are complete only on true; a bad code returns before the later rows have added theirs.
bool HoldsImpedanceCodes(DdrTechnology technology, const ModeRegisterMasks& modeRegisters, ModeRegisterMasks& fields) {
  for (const Row& row : Rows) {
    if (row.Technology != technology) continue;
    const ImpedanceField& field = row.Place;
    if (!field.HoldsCode(modeRegisters[field.Slot()])) return false;
    fields[field.Slot()] |= field.Bits;
  }
  return true;
}

// The two Other settings share the register field of the plain ones. The result points into Rows,
// so it stays valid.
const ImpedanceField* FindImpedanceField(DdrTechnology technology, OptSettingCode code) {
  if (code == OptDramRttNomOther) code = OptDramRttNom;
  if (code == OptDramRttParkOther) code = OptDramRttPark;
  for (const Row& row : Rows) {
    if (row.Technology == technology && row.Code == code) return &row.Place;
  }
  return nullptr;
}

}  // namespace vey::mem
