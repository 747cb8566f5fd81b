// The DRAM terminations that each kind of board starts from, and their mode-register codes.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// In ohms; 0 is off. Only DDR4 has RttPark.
struct DimmOdt {
  u8 RttWr;
  u8 RttNom;
  u8 RttPark;
};

// Null when the board type does not allow for this slot or this population of the channel.
const DimmOdt* GetDimmOdtValues(const MemInitContext& context, u8 channel, u8 dimm);

// Each returns the mode register with its field replaced.
inline constexpr u16 RttWrHighImpedance = 255;
u16 EncodeDdr4RttWr(u16 ohms, u16 mr2);
u16 EncodeDdr4RttNom(u16 ohms, u16 mr1);
u16 EncodeDdr4RttPark(u16 ohms, u16 mr5);
u16 EncodeDdr3RttNom(u16 ohms, u16 mr1);
u16 EncodeDdr3RttWr(u16 ohms, u16 mr2);

}  // namespace vey::mem
