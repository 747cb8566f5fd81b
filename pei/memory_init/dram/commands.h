// Every way in which a command reaches the DRAM. A wait that runs out gives MemStatusTimeout.
#pragma once

#include <algorithm>

#include "base/field.h"
#include "pei/memory_init/context.h"

namespace vey::mem {

// --- Queued commands: one for each selected rank

// The levels of ACT#, RAS#, CAS# and WE#; for LPDDR3, three bits of the CA bus.
enum class DramCommand : u8 {
  ModeRegisterSet = 0,
  Ddr3ZqCalibration = 6,
  Ddr4ModeRegisterSet = 8,
  Ddr4ZqCalibration = 14
};

struct BankAddress {
  u8 Bank;
  u16 Address;
};

struct QueuedCommand {
  static constexpr u8 DefaultSpacing = 3;

  DramCommand Command;
  u8 Bank;
  PerDimm<u16> Addresses;
  u8 Spacing = DefaultSpacing;
};

// MemStatusFailure when the mask holds no rank of the channel, or the controller reports an error.
MemInitStatus IssueModeRegisterCommand(MemInitContext& context, u8 channel, u8 rankMask, const QueuedCommand& command);

// DDR3 and DDR4. Neither changes the stored RankModeRegisters.
MemInitStatus SendModeRegister(MemInitContext& context, u8 channel, u8 rankMask, u8 number, u16 value);
MemInitStatus SendModeRegisterPerRank(MemInitContext& context, u8 channel, u8 rankMask, u8 number, PerDimm<u16> values);

// Sends a rank its stored value, with some fields replaced for this once.
MemInitStatus SendStoredModeRegister(MemInitContext& context, u8 channel, u8 rank, u8 number,
                                     FieldValues<u32> fields = {});

// What must be sent for the odd rank of a mirrored DIMM to see `plain`.
BankAddress MirrorRankAddress(const MemInitContext& context, const DimmOutput& dimm, BankAddress plain);

enum class ZqKind : u8 { Initial, Long, Short, Reset };
MemInitStatus IssueZqCalibration(MemInitContext& context, u8 channelMask, ZqKind kind);

// --- Single commands

struct LpddrWriteOptions {
  bool DuringInit = false;  // sent as the command type of the reset and of CA training
  bool Guarded = false;     // with the scheduler's guard bit set meanwhile
};
MemInitStatus LpddrModeRegisterWrite(MemInitContext& context, u8 channel, u8 rank, u8 number, u8 value,
                                     LpddrWriteOptions options = {});

// A byte for each 16 data bits of the rank.
using LpddrReadout = std::array<u8, 4>;
MemResult<LpddrReadout> LpddrModeRegisterRead(MemInitContext& context, u8 channel, u8 rank, u8 number);

// DDR4: writes MR6 of the devices in the mask only.
MemInitStatus DdrModeRegisterCommand(MemInitContext& context, u8 channel, u8 rank, u16 value, u16 deviceMask);

// MemStatusFailure when the controller never grants the request for idle channels.
MemInitStatus TriggerAfterChannelsIdle(MemInitContext& context);

// --- DDR4 VrefDQ: one scale of steps across both ranges of MR6

inline constexpr i32 MinVrefDqOffset = -35;
inline constexpr i32 MaxVrefDqOffset = 36;

// A code of range 2 has bit 7 set too, which the caller masks.
constexpr u8 EncodeVrefDqOffset(i32 offset) {
  offset = std::clamp(offset, MinVrefDqOffset, MaxVrefDqOffset);
  return static_cast<u8>(offset >= -13 ? offset + 13 : offset - 28);
}

// Looks at bits 6:0 only, so it takes a whole MR6.
constexpr i8 DecodeVrefDqCode(u16 code) {
  const i32 signedCode = static_cast<i8>(code << 1) >> 1;
  return static_cast<i8>(std::clamp(signedCode < 0 ? signedCode + 41 : signedCode, -23, 50) - 13);
}

}  // namespace vey::mem
