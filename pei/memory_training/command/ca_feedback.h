// LPDDR3's CA training mode: the DRAM answers on its DQ pins with what it captured on the command/address bus.
#pragma once

#include <span>

#include "pei/memory_init/context.h"

namespace vey::mem {

// LPDDR3 has no ECC lane, whatever an SPD claims.
inline constexpr u8 AllCaLanes = 0xFF;

// The lanes that answer: the upper half of a x32 device does not.
u8 FeedbackLanes(const MemInitContext& context, u8 channel);
u8 ReadCaFeedback(MemInitContext& context, Lane lane);

// These two act on every populated channel.
void SetCaFeedbackByteModes(MemInitContext& context);
void RestoreCaFeedbackByteModes(MemInitContext& context);

// MemStatusTimeout when the controller does not take the mode-register write.
MemInitStatus EnterCaTrainingMode(MemInitContext& context, u8 channelMask, u8 rank);
MemInitStatus LeaveCaTrainingMode(MemInitContext& context, u8 channelMask, u8 rank);

// What the ten CA pins carry during one clock.
struct CaPatternRow {
  u16 Rising;
  u16 Falling;
  bool Select;  // the rank captures this row
};

// At each clock, one bit of each seed makes up the number of the row that is driven.
struct CaSeeds {
  u32 A, B, C;
};

void ProgramCommandPattern(MemInitContext& context, u8 channel, u8 rank, std::span<const CaPatternRow> rows,
                           CaSeeds seeds);

// The pattern of the two tests below.
void ProgramCaTestPattern(MemInitContext& context, u8 channel, u8 rank);

// Each returns those of the lanes that fail. The second also catches a rank that captured nothing.
PerChannel<u8> TestCaPattern(MemInitContext& context, u8 channelMask, PerChannel<u8> lanes);
PerChannel<u8> TestCaPatternAndInverse(MemInitContext& context, u8 channelMask, PerChannel<u8> lanes);

}  // namespace vey::mem
