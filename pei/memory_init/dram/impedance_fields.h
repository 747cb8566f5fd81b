// Where each technology keeps its terminations and its drive strength in the mode registers, and what they mean.
#pragma once

#include <span>

#include "pei/include/memory_types.h"
#include "pei/memory_init/setting_codes.h"

namespace vey::mem {

inline constexpr u16 OhmsOff = 0xFFFF;

struct ImpedanceField {
  u8 Register;
  u16 Bits;                   // those that hold the field, which need not be neighbours
  std::span<const u16> Ohms;  // by value
  u8 FirstCode = 0;           // what the field holds for value 0

  // Where RankModeRegisters keeps the register.
  u8 Slot() const { return std::min(Register, RankModeRegisters::LpddrMr11Slot); }

  // A value outside the table counts as the table's nearer end.
  u8 Limit(i32 value) const;
  u8 Get(u16 modeRegister) const;
  // Whether the field holds one of the table's codes.
  bool HoldsCode(u16 modeRegister) const { return Get(modeRegister) == PlaceOf(modeRegister); }
  u16 With(u16 modeRegister, i32 value) const;

 private:
  i32 PlaceOf(u16 modeRegister) const;
};

// Whether each field of the technology holds one of its codes; adds the field's bits to those of its register.
using ModeRegisterMasks = std::array<u16, std::tuple_size_v<decltype(RankModeRegisters::Mr)>>;
bool HoldsImpedanceCodes(DdrTechnology technology, const ModeRegisterMasks& modeRegisters, ModeRegisterMasks& fields);

// Null when the technology has no such setting.
const ImpedanceField* FindImpedanceField(DdrTechnology technology, OptSettingCode code);

}  // namespace vey::mem
