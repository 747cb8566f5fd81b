/*
 * Moves the clock, command and control phases of one channel, and the lane delays that follow the
 * clock. ShiftCmdClockPhase picks a setter by group; the setter starts from the trained copies in
 * the channel's output, changes the selected entries and writes whole registers. With Store::No
 * the copies stay as they were, so trial shifts do not add up. The range functions read the same
 * copies, not the registers.
 */
#include "pei/memory_init/setters/command_phase.h"

#include "pei/memory_init/controller/group_registers.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/lane_timing.h"

namespace vey::mem {
namespace {

constexpr u8 LpddrClocks = 2;

// SetControlPis packs both control words with this too, so it relies on the clock and control
// registers having the same rank fields.
u32 PackRankPis(const PerRank<u8>& pis) {
  u32 word = 0;
  for (u8 rank : Indexes(MaxRanks)) word |= ClockPi::Rank[rank](pis[rank]);
  return word;
}

void ShiftClocks(MemInitContext& context, u8 channel, i32 offset, const PhaseOptions& options) {
  PerRank<u8>& stored = context.Channel(channel).ClockPi;
  PerRank<u8> pis = stored;
  // The sum wraps around the clock, for negative offsets too, as 2^32 is a multiple of 128: 10
  // with offset -20 gives 118. It starts from the stored PI, so a clock reached twice still moves
  // only once.
  const auto moveClock = [&](u8 clock) { pis[clock] = (stored[clock] + static_cast<u32>(offset)) % TicksPerClock; };

  if (context.IsLpddr3()) {
    // Each clock serves some of the byte lanes of all ranks.
    for (u8 clock : Indexes(LpddrClocks)) {
      if (!HasBit(options.HalfMask, clock)) continue;
      moveClock(clock);
      const u8 byteMask = context.Inputs.Channels[channel].CaByteMap[clock];
      for (u8 rank : RanksOf(context, channel))
        ShiftRankByteDelays(context, channel, rank, byteMask, offset, options.Store);
    }
  } else {
    // Rank 1 may run on clock 0, which then has to move even when rank 0 is not in the mask.
    if (context.Config().Flags2.Rank1UsesClock0 && HasBit(options.RankMask, 1)) moveClock(0);
    for (u8 rank : BitsOf(options.RankMask & AllRanksMask)) {
      moveClock(rank);
      ShiftRankByteDelays(context, channel, rank, AllBytesMask(context), offset, options.Store);
    }
  }
  if (options.Store == Store::Yes) stored = pis;
  McWrite<ClockPi>(context, channel, PackRankPis(pis));
}

// The half that is not selected keeps its stored PI. R has to be the register that `stored`
// mirrors.
template <typename R>
void SetCommandPis(MemInitContext& context, u8 channel, CommandPis& stored, u8 pi, u8 halfMask, Store store) {
  CommandPis pis = stored;
  for (u8 half : BitsOf(halfMask & BothHalves)) pis[half] = pi;
  if (store == Store::Yes) stored = pis;
  McWrite<R>(context, channel, R::Half[0](pis[0]) | R::Half[1](pis[1]));
}

// The second control group of LPDDR3 drives four pins, which the board wires to either rank; the last two share a PI.
PerRank<u8> LpddrSecondControlPis(const MemInitContext& context, u8 channel, u8 pi, Store store) {
  constexpr FieldArray<3, 0> ChannelMap{};
  const u32 rankOfPin = ChannelMap[channel].Get(context.Config().LpddrChipSelectMap);
  PerRank<u8> pis{};
  for (u8 pin : Indexes(MaxRanks)) {
    // A stored call reads the PIs that SetControlPis has just updated, each pin by its rank; a
    // trial gives all pins the new PI.
    pis[pin] = store == Store::Yes ? context.Channel(channel).ControlPi2[HasBit(rankOfPin, pin)] : pi;
  }
  // Pins 2 and 3 meet halfway, rounded down: 20 and 31 give 25.
  pis[2] = (pis[2] + pis[3]) / 2;
  return pis;
}

void SetControlPis(MemInitContext& context, u8 channel, u8 pi, const PhaseOptions& options) {
  ChannelOutput& trained = context.Channel(channel);
  PerRank<u8> pis = trained.ControlPi;
  for (u8 rank : BitsOf(options.RankMask & AllRanksMask)) {
    pis[rank] = pi;
    if (options.Store == Store::Yes) trained.ControlPi[rank] = trained.ControlPi2[rank] = pi;
  }
  if (context.IsLpddr3() && context.Inputs.LateMobileStepping && context.Outputs.DataRate >= 2133) {
    pis[2] = trained.ControlPi[0];
  }
  McWrite<ControlPi>(context, channel, PackRankPis(pis));

  if (context.IsLpddr3()) pis = LpddrSecondControlPis(context, channel, pi, options.Store);
  pis[3] = 0;
  McWrite<ControlPi2>(context, channel, PackRankPis(pis));
}

}  // namespace

void ShiftCmdClockPhase(MemInitContext& context, u8 channel, PhaseGroup group, i32 value, const PhaseOptions& options) {
  if (channel >= MaxChannels) return;
  ChannelOutput& trained = context.Channel(channel);
  // Only the absolute PIs saturate, so 200 becomes 127; the clock case below passes on the raw
  // signed offset.
  const u8 pi = std::clamp(value, 0, MaxCommandPi);
  switch (group) {
    case PhaseGroup::Clock: return ShiftClocks(context, channel, value, options);
    case PhaseGroup::Command1:
      return SetCommandPis<Command1Pi>(context, channel, trained.Command1Pi, pi, BothHalves, options.Store);
    case PhaseGroup::Command2:
      if (context.IsLpddr3()) {
        return SetCommandPis<Command2Pi>(context, channel, trained.Command2Pi, pi, options.HalfMask, options.Store);
      }
      SetCommandPis<Command3Pi>(context, channel, trained.Command3Pi, pi, BothHalves, options.Store);
      return SetCommandPis<Command2Pi>(context, channel, trained.Command2Pi, pi, BothHalves, options.Store);
    case PhaseGroup::Command3:
      return SetCommandPis<Command3Pi>(context, channel, trained.Command3Pi, pi, BothHalves, options.Store);
    case PhaseGroup::Control: return SetControlPis(context, channel, pi, options);
  }
}

void ShiftRankByteDelays(MemInitContext& context, u8 channel, u8 rank, u16 byteMask, i32 offset, Store store) {
  ChannelOutput& trained = context.Channel(channel);
  // Unlike the clock PI, delays stop at the ends: 500 shifted by 20 gives 511, and a stored shift
  // back then gives 491. The 64-bit sum keeps large offsets from overflowing.
  const auto shifted = [&](i16 delay) -> i16 { return std::clamp<i64>(i64{delay} + offset, 0, MaxLaneDelay); };
  for (u8 byte : BitsOf(byteMask & AllBytesMask(context))) {
    const i16 receiveEnable = shifted(trained.ReceiveEnable[rank][byte]);
    const i16 dq = shifted(trained.TxDq[rank][byte]);
    const i16 dqs = shifted(trained.TxDqs[rank][byte]);
    UpdateReadTiming(context, {channel, byte}, rank, ReadField::ReceiveEnable, receiveEnable);
    // This replaces the whole register, so the equalization has to go in again along with the two
    // delays.
    UpdateWriteTiming(context, {channel, byte}, rank, WriteField::WholeRegister,
                      TxTiming::Dq(dq) | TxTiming::Dqs(dqs) | TxTiming::Equalization(trained.TxEq[rank][byte]));
    if (store == Store::No) continue;
    trained.ReceiveEnable[rank][byte] = receiveEnable;
    trained.TxDq[rank][byte] = dq;
    trained.TxDqs[rank][byte] = dqs;
  }
}

DelayRange GetByteDelayRange(const MemInitContext& context, u8 channel, u8 rankMask) {
  const ChannelOutput& trained = context.Channel(channel);
  // If the mask holds no valid rank, this stays at Min 511 and Max 0.
  DelayRange range;
  for (u8 rank : RanksOf(context, channel, rankMask)) {
    for (u8 byte : ByteLanes(context)) {
      for (i32 delay : {trained.TxDqs[rank][byte], trained.TxDq[rank][byte], trained.ReceiveEnable[rank][byte]}) {
        range.Include(delay);
      }
    }
  }
  return range;
}

i32 GetCmdPhaseRange(const MemInitContext& context, u8 channel, u8 rankMask) {
  const ChannelOutput& trained = context.Channel(channel);
  // Outside LPDDR3 the setters above give both halves the same PI, so half 0 stands for both.
  const u8 lastHalf = context.IsLpddr3() ? 1 : 0;
  u32 largest =
      std::max<u32>({static_cast<u32>(GetByteDelayRange(context, channel, rankMask).Max), trained.Command3Pi[0],
                     trained.Command2Pi[0], trained.Command2Pi[lastHalf], trained.Command1Pi[lastHalf]});
  for (u8 rank : RanksOf(context, channel, rankMask)) {
    largest = std::max<u32>({largest, trained.ClockPi[rank], trained.ControlPi[rank], trained.ControlPi2[rank]});
  }
  return static_cast<i32>(largest);
}

QueuedCommandWord UnpackCommandWord(u16 command, u16 address) {
  struct Move {
    BitRange<> From, To;
  };
  // With command 0x0C9 and address 0x005, bit 6 sets address bit 10 and bits 5 to 3, holding 1,
  // set bit 11: Address is 0xC05. Bank is 1, and Command is 4, its three bits being reversed.
  static constexpr Move ToAddress[] = {{Bit<6>{}, Bit<10>{}}, {Field<5, 3>{}, Field<13, 11>{}}};
  static constexpr Move ToCommand[] = {{Bit<2>{}, Bit<0>{}}, {Bit<1>{}, Bit<1>{}}, {Bit<0>{}, Bit<2>{}}};
  constexpr Field<9, 0> LowAddress{};
  constexpr Field<9, 7> Bank{};

  QueuedCommandWord word = {.Address = LowAddress(address), .Bank = Bank.Get(command)};
  for (const auto& [from, to] : ToAddress) word.Address |= to(from.Get(command));
  for (const auto& [from, to] : ToCommand) word.Command |= to(from.Get(command));
  return word;
}

void ExportedShiftCmdClockPhase(MemInitContext& context, u8 channel, u8 group, u8 rankMask, u8 halfMask, i32 value,
                                u8 store) {
  // A group number above 4 matches no case of the switch, so the call then does nothing.
  ShiftCmdClockPhase(context, channel, PhaseGroup{group}, value,
                     {.RankMask = rankMask, .HalfMask = halfMask, .Store = Store{store != 0}});
}

}  // namespace vey::mem
