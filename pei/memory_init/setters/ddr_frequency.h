#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

struct DdrFrequency {
  u32 DataRate;  // MT/s; 0 while the clock stands still
  u32 Tck;       // fs
  u8 Ratio;
  ReferenceClock RefClk;
  bool OddRatio;
};

// What the memory clock runs at now.
DdrFrequency ReadDdrFrequency(MemInitContext& context);

}  // namespace vey::mem
