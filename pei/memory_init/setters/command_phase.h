// The phase interpolators (PIs) of the clock, command and control signals, and the data delays that follow the clock.
#pragma once

#include <algorithm>

#include "pei/memory_init/context.h"

namespace vey::mem {

inline constexpr i32 MaxCommandPi = 127;
inline constexpr i32 MaxLaneDelay = 511;  // receive enable, write data and write strobe
inline constexpr i32 TicksPerClock = 128;
inline constexpr i32 HalfClock = TicksPerClock / 2;

enum class PhaseGroup : u8 { Clock, Command1, Command2, Command3, Control };

// LPDDR3 has two clocks, and two halves in command group 2.
inline constexpr u8 FirstHalf = 0b01;
inline constexpr u8 SecondHalf = 0b10;
inline constexpr u8 BothHalves = 0b11;

struct PhaseOptions {
  u8 RankMask = AllRanksMask;
  u8 HalfMask = BothHalves;
  mem::Store Store = Store::No;
};

// For the clock the value is an offset from the stored PI, and the data delays move along; otherwise it is the PI.
void ShiftCmdClockPhase(MemInitContext& context, u8 channel, PhaseGroup group, i32 value,
                        const PhaseOptions& options = {});

// Moves receive enable, write data and write strobe from their stored values.
void ShiftRankByteDelays(MemInitContext& context, u8 channel, u8 rank, u16 byteMask, i32 offset, Store store);

struct DelayRange {
  i32 Min = MaxLaneDelay;
  i32 Max = 0;

  constexpr void Include(i32 delay) { *this = {std::min(Min, delay), std::max(Max, delay)}; }
};

// Over receive enable, write data and write strobe of the valid ranks of the mask.
DelayRange GetByteDelayRange(const MemInitContext& context, u8 channel, u8 rankMask);

// The largest of those delays and of the command, clock and control PIs.
i32 GetCmdPhaseRange(const MemInitContext& context, u8 channel, u8 rankMask);

// An LPDDR3 command as the controller's command queue takes it.
struct QueuedCommandWord {
  u32 Address;
  u32 Bank;
  u32 Command;
};
QueuedCommandWord UnpackCommandWord(u16 command, u16 address);

// The form that MemInitExports hands to other modules.
void ExportedShiftCmdClockPhase(MemInitContext& context, u8 channel, u8 group, u8 rankMask, u8 halfMask, i32 value,
                                u8 store);

}  // namespace vey::mem
