// Moves a trained quantity of the data bus away from its trained value.
#pragma once

#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/setters/latch.h"
#include "pei/memory_init/setters/write_vref.h"

namespace vey::mem {

inline constexpr i32 TicksPerReceiveEnableStep = 4;
inline constexpr i32 OffsetStepsPerReadVrefCode = 2;
inline constexpr i32 NeutralNibbles = std::bit_cast<i32>(NeutralPerBit);  // as an offset

constexpr MarginCode DeskewCodeFor(MarginCode timing) {
  return timing == MarginReadTiming ? MarginRxBitDeskew : MarginTxBitDeskew;
}

constexpr bool MovesWriteVref(MarginCode code) {
  return code == MarginWriteVref || code == MarginWriteDiagonal || code == MarginWriteDiagonal3;
}
inline bool IsDramVref(const MemInitContext& context, MarginCode code) {
  return context.IsDdr4() && MovesWriteVref(code);
}

// The largest offset that a code takes; the smallest is one further out.
u8 MaxOffset(const MemInitContext& context, MarginCode code);

struct OffsetOptions {
  u8 Rank = 0;       // for the DDR4 write Vref, a mask of ranks
  u16 Devices = 0;   // DDR4 write Vref: the DRAMs to move one by one; 0 moves the rank as a whole
  i32 Selector = 0;  // which diagonal a diagonal code follows
  mem::Store Store = Store::No;
  mem::Wait Wait = Wait::Yes;  // for the write Vref to settle
  LatchRank Latch = LatchRank::Given;
};

// The lane is one byte, {channel, AllBytes} or AllLanes; the write Vref only looks at its channel. For the per-bit
// codes the offset is the word of eight nibbles. MemStatusBadParameter for the command codes and for a lane or rank
// that does not exist.
MemInitStatus SetParamOffset(MemInitContext& context, MarginCode code, i32 offset, Lane lane,
                             const OffsetOptions& options = {});

// Forgets the stored offsets of a channel's lanes, and writes nothing.
inline void ClearStoredOffsets(MemInitContext& context, u8 channel) { context.Channel(channel).MarginOffsets = {}; }

// The per-bit receiver offsets: of every lane, where the rank may be EveryRank, or of one. Neither latches.
void WriteRankBitOffsets(MemInitContext& context, u8 rank, u32 nibbles);
void WriteByteBitOffsets(MemInitContext& context, Lane lane, u8 rank, u32 nibbles);

// The copies of a per-bit code.
PerBit<BitSetting>& BitSettings(MemInitContext& context, MarginCode code, Lane lane, u8 rank);

// The form that MemInitExports hands to other modules.
MemInitStatus ExportedSetParamOffset(MemInitContext& context, u8 code, i32 offset, i32 selector, u8 allChannels,
                                     u8 channel, u8 rank, u16 byte, u32 reserved, u8 store, u8 noWait,
                                     u32 latchRankSource);

}  // namespace vey::mem
