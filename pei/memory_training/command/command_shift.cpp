/*
 * Moves the clock, control and command PIs of a channel by one common offset, which keeps their
 * distances to each other. One path stores the moved values, the other leaves the stored ones as
 * they were and is undone by a second call. Clock shifts are given as offsets but the other groups
 * as absolute PIs, so the stored value is added for those alone.
 */
#include "pei/memory_training/command/command_shift.h"

#include <algorithm>

#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_training/command/command_parts.h"

namespace vey::mem {
namespace {

// One register holds the control PIs of all ranks and is rebuilt from their copies, so the copies move for a moment.
void TryControlOffset(MemInitContext& context, u8 channel, u8 ranks, u8 offset) {
  PerRank<u8>& pis = context.Channel(channel).ControlPi;
  const PerRank<u8> trained = pis;
  for (u8 rank : BitsOf(ranks)) pis[rank] = std::min(pis[rank] + offset, MaxCommandPi);
  // One write is enough for all the ranks, as it takes the others from the copies just moved. The
  // mask must not be empty, which the caller checks.
  const u8 lowest = LowestBit(ranks);
  ShiftCmdClockPhase(context, channel, PhaseGroup::Control, pis[lowest], {.RankMask = MaskOf(lowest)});
  pis = trained;
}

// Likewise for the two halves of LPDDR3's group 2.
void TrySecondHalfOffset(MemInitContext& context, u8 channel, u8 offset) {
  u32& firstHalf = context.Channel(channel).Command2Pi[0];
  // With the copy left at its trained value, writing the second half would put the first half back
  // and undo the move made just before.
  const u32 trained = std::exchange(firstHalf, std::min<u32>(firstHalf + offset, MaxCommandPi));
  MoveCommandPart(context, channel, Command2Second, offset, Store::No);
  firstHalf = trained;
}

}  // namespace

void ShiftChannelCommandPis(MemInitContext& context, u8 channel, i32 offset) {
  for (u8 rank : RanksOf(context, channel)) {
    const PhaseOptions thisRank{.RankMask = MaskOf(rank), .Store = Store::Yes};
    // Rank 1 then has no clock of its own to move, and a second shift would move clock 0 twice.
    const bool sharesClock = rank == 1 && context.Config().Flags2.Rank1UsesClock0;
    if (!context.IsLpddr3() && !sharesClock) ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, offset, thisRank);
    ShiftCmdClockPhase(context, channel, PhaseGroup::Control, context.Channel(channel).ControlPi[rank] + offset,
                       thisRank);
  }
  ShiftSharedCommandPis(context, channel, offset);
}

void ShiftSharedCommandPis(MemInitContext& context, u8 channel, i32 offset) {
  MoveCommandPart(context, channel, Command2First, offset, Store::Yes);
  // On LPDDR3 the clocks belong to halves of the bus and not to ranks, so they are moved below,
  // once per channel.
  if (!context.IsLpddr3()) return MoveCommandPart(context, channel, Command1First, offset, Store::Yes);

  for (u8 clock : BitsOf(BothHalves)) {
    // A clock with no bytes mapped to it is left alone.
    if (context.Inputs.Channels[channel].CaByteMap[clock] == 0) continue;
    ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, offset, {.HalfMask = MaskOf(clock), .Store = Store::Yes});
  }
  for (const CommandPart part : {Command3First, Command2Second, Command1Second}) {
    MoveCommandPart(context, channel, part, offset, Store::Yes);
  }
}

void ShiftChannelCommandGroups(MemInitContext& context, u8 rankMask, PerChannel<u8> offsets) {
  for (u8 channel : PopulatedChannels(context)) {
    const u8 ranks = rankMask & context.Channel(channel).ValidRankMask;
    if (ranks == 0) continue;
    const u8 offset = offsets[channel];
    ShiftCmdClockPhase(context, channel, PhaseGroup::Clock, offset, {.RankMask = ranks});
    TryControlOffset(context, channel, ranks, offset);
    MoveCommandPart(context, channel, Command2First, offset, Store::No);
    MoveCommandPart(context, channel, Command1First, offset, Store::No);
    if (context.IsLpddr3()) {
      TrySecondHalfOffset(context, channel, offset);
      MoveCommandPart(context, channel, Command3First, offset, Store::No);
    }
  }
  JedecInitSequence(context);
}

}  // namespace vey::mem
