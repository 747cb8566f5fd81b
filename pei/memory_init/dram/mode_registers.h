// The DDR3 and DDR4 mode registers. Each writer serves every populated channel. With UseSavedMrs it sends each DIMM
// its stored value; without, it computes the value and stores it first.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

enum class DramOutputs : bool { On, Off };
enum class VrefTrainingBit : bool { Clear, Keep };

// MemStatusFailure from those that set a termination means that the board has none for the DIMM.
// Computes and stores what the writers would, for every populated channel, and sends nothing.
MemInitStatus ComputeDdrModeRegisters(MemInitContext& context);

MemInitStatus SetDdr3Mr0(MemInitContext& context);
MemInitStatus SetDdr3Mr1(MemInitContext& context, DramOutputs outputs);
MemInitStatus SetDdr3Mr2(MemInitContext& context);
MemInitStatus SetDdr3Mr3(MemInitContext& context);

MemInitStatus SetDdr4Mr0(MemInitContext& context);
MemInitStatus SetDdr4Mr1(MemInitContext& context, DramOutputs outputs);
MemInitStatus SetDdr4Mr2(MemInitContext& context);
MemInitStatus SetDdr4Mr3(MemInitContext& context);
MemInitStatus SetDdr4Mr4(MemInitContext& context);
MemInitStatus SetDdr4Mr5(MemInitContext& context);
MemInitStatus SetDdr4Mr6(MemInitContext& context, VrefTrainingBit trainingBit);

}  // namespace vey::mem
