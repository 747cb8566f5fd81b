// What kind of module an SPD image describes. Its timings are left to timing_derivation.h.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// MB per device, by density code.
inline constexpr std::array<u16, 13> SdramDensityTable = {32,   64,   128,  256, 512, 1024, 2048,
                                                          4096, 1536, 3072, 384, 768, 2304};

inline constexpr u32 MinDimmSizeMb = 1024;
inline constexpr u32 MaxDimmSizeMb = 32768;
inline constexpr u8 UnlimitedActivates = 8;  // as a MaxActivateCode

// Fills the slot's DimmOutput. MemStatusUnsupportedModule for a registered DIMM; MemStatusNoUsableDimm for an empty
// slot and for any other module that the controller cannot drive.
MemInitStatus DecodeDimmSpd(MemInitContext& context, u8 channel, u8 dimm);

}  // namespace vey::mem
