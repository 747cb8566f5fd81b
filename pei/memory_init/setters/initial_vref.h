// First guesses for the reference voltages: the middle of the swing that drivers and terminations give.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

enum class TerminationSource : bool { ModeRegisters, OdtTable };
enum class TerminationOf : bool { AllRanks, OtherRanks };

// The ohms that a signal to this rank meets. 0xFFFF: none; 0: the board's ODT table lacks a DIMM.
u16 GetEffectiveTermination(MemInitContext& context, u8 channel, u8 rank, TerminationOf which = TerminationOf::AllRanks,
                            TerminationSource source = TerminationSource::ModeRegisters);

// The processor's read Vref, on every lane.
void InitVrefFromTermination(MemInitContext& context, TerminationSource source);

// Stores the read Vref of a channel's lanes, and makes one rank use it.
void SetRankReadVref(MemInitContext& context, u8 channel, u8 rank, i8 code);

// The VrefDQ of every DDR4 rank.
void InitDramVrefAllRanks(MemInitContext& context);

}  // namespace vey::mem
