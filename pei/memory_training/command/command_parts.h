// The parts of the command bus that have a PI of their own.
#pragma once

#include <span>

#include "pei/memory_init/setters/command_phase.h"

namespace vey::mem {

// Ties a phase group and one half of it to the place where its PI is stored. Any group other than
// the first two is read as group 3, so a clock or control group must not be put in here.
struct CommandPart {
  PhaseGroup Group;
  u8 HalfMask;  // one half

  u8 StoredPi(const ChannelOutput& channel) const {
    const u8 half = LowestBit(HalfMask);
    if (Group == PhaseGroup::Command1) return channel.Command1Pi[half];
    return Group == PhaseGroup::Command2 ? channel.Command2Pi[half] : channel.Command3Pi[half];
  }
};

inline constexpr CommandPart Command1First = {PhaseGroup::Command1, FirstHalf};
inline constexpr CommandPart Command1Second = {PhaseGroup::Command1, SecondHalf};
inline constexpr CommandPart Command2First = {PhaseGroup::Command2, FirstHalf};
inline constexpr CommandPart Command2Second = {PhaseGroup::Command2, SecondHalf};
inline constexpr CommandPart Command3First = {PhaseGroup::Command3, FirstHalf};

// On DDR3 and DDR4, group 3 follows group 2.
inline constexpr CommandPart DdrCommandParts[] = {Command2First, Command1First};
// The order is also the order in which CenterCommandGroups trains the parts.
inline constexpr CommandPart LpddrCommandParts[] = {Command3First, Command2First, Command2Second, Command1Second};

inline std::span<const CommandPart> CommandParts(const MemInitContext& context) {
  if (context.IsLpddr3()) return LpddrCommandParts;
  return DdrCommandParts;
}

inline void SetCommandPart(MemInitContext& context, u8 channel, CommandPart part, i32 pi, Store store) {
  ShiftCmdClockPhase(context, channel, part.Group, pi, {.HalfMask = part.HalfMask, .Store = store});
}

// The offset counts from the stored PI.
inline void MoveCommandPart(MemInitContext& context, u8 channel, CommandPart part, i32 offset, Store store) {
  // Nothing is clamped here, so the caller must keep the sum in range: a stored 70 and an offset
  // of -12 give 58. With Store::No the next call counts from the same 70, while after Store::Yes
  // it counts from the new value.
  SetCommandPart(context, channel, part, part.StoredPi(context.Channel(channel)) + offset, store);
}

}  // namespace vey::mem
