#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

struct ReadVrefCentering {
  u8 LoopExponent = 15;
  bool PerRank = false;       // one rank at a time, centring each bit's receiver offset too
  bool ResetOffsets = false;  // start from neutral receiver offsets
  bool ThreePoints = false;   // measure at three read timings, not only at the trained one
};

// Moves each byte's read Vref to the middle of its window.
MemInitStatus PerBitDeskewCentering(MemInitContext& context, u8 channelMask, const ReadVrefCentering& options = {});

MemInitStatus PerBitDeskewStep(MemInitContext& context);

}  // namespace vey::mem
