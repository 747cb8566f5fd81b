#include "pei/memory_init/controller/io_defaults.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/group_registers.h"
#include "pei/memory_init/controller/io_voltage.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/rate_table.h"
#include "pei/memory_init/setters/initial_vref.h"
#include "pei/memory_init/setters/param_offset.h"

namespace vey::mem {
namespace {

struct Lane48 : LaneRegister<0x48> {};
struct Lane8C : LaneRegister<0x8C> {
  static constexpr Field<7, 6> Field6{};
  static constexpr Bit<16> Bit16{};
};
struct Io3920 : McRegister<0x3920> {};

constexpr u8 HalfClock = 64;  // in PI ticks
constexpr u8 QuarterClock = 32;

// --- Ranks

u8 ClocksInUse(const MemInitContext& context, u8 channel) {
  if (context.IsLpddr3()) {
    const CaByteMap& lanes = context.Inputs.Channels[channel].CaByteMap;
    return (lanes[8] != 0) | (lanes[9] != 0) << 1;
  }
  const u8 ranks = context.Channel(channel).ValidRankMask;
  return context.Config().Flags2.Rank1UsesClock0 ? ranks & ~BitAt(1) : ranks;
}

// LPDDR3 boards say which of its two ranks each of the four pins serves.
u8 ControlPinsInUse(const MemInitContext& context, u8 channel) {
  if (!context.IsLpddr3()) return context.Channel(channel).ValidRankMask & AllRanksMask;
  u8 pins = context.Config().Flags.SingleRank ? BitAt(1) : 0;
  for (u8 pin : Indexes(MaxRanks)) {
    const u8 rank = HasBit(context.Config().LpddrChipSelectMap, channel * MaxRanks + pin);
    if (HasRank(context, channel, rank)) pins |= BitAt(pin);
  }
  return pins;
}

// --- Lanes

void SetDefaultTimingsOfRank(MemInitContext& context, u8 rank) {
  McWrite<RxTiming>(context, AllLanes, rank,
                    RxTiming::ReceiveEnable(HalfClock) | RxTiming::DqsP(QuarterClock) | RxTiming::DqsN(QuarterClock));
  McWrite<RxBitDeskew>(context, AllLanes, rank, NeutralPerBit);
  McWrite<TxTiming>(
      context, AllLanes, rank,
      TxTiming::Dq(HalfClock + QuarterClock) | TxTiming::Dqs(HalfClock) | TxTiming::Equalization(FullTxEqualization));
  McWrite<TxBitDeskew>(context, AllLanes, rank, NeutralPerBit);

  for (ChannelOutput& copies : context.Outputs.Channels) {
    copies.ReceiveEnable[rank].fill(HalfClock);
    copies.RxDqsP[rank].fill(QuarterClock);
    copies.RxDqsN[rank].fill(QuarterClock);
    copies.RxEq[rank].fill(0);
    copies.TxDq[rank].fill(HalfClock + QuarterClock);
    copies.TxDqs[rank].fill(HalfClock);
    copies.TxEq[rank].fill(FullTxEqualization);
  }
}

// Until training has found the strobes, the receive window opens early and is as long as it can be.
u32 DefaultReceivePath(const MemInitContext& context) {
  static constexpr RateStep Setting10[] = {{1332, 15}, {1599, 13}, {1866, 10}, {AnyRate, 8}};
  using R = LaneReceivePath;
  return R::Bit4(true) | R::Setting10(ValueForRate(Setting10, context.Outputs.DataRate)) | R::DelayA(-2) |
         R::DurationA(7) | R::DelayB(-2) | R::DurationB(7) |
         R::LpddrOption(context.IsLpddr3() ? context.Config().LpddrReceiveOption : 0);
}

// The lanes are staggered over the read latency, alternating between the two halves of the bus.
u32 DefaultReceiver(const MemInitContext& context, Lane lane) {
  static constexpr PerByte<u8> StaggerOrder = {0, 4, 1, 5, 2, 6, 3, 7, 8};
  const bool mobile = context.Inputs.MobileCpu;
  const u8 cl = IsChannelPopulated(context, lane.Channel) ? context.Timings(lane.Channel).Cl : 0;
  const u8 halfClocks = 2 * cl - 6;
  using R = LaneReceiver;
  return R::Stagger(StaggerOrder[lane.Byte] * halfClocks / context.Outputs.BytesPerChannel) |
         R::LpddrMode(context.IsLpddr3() ? 3 : 0) | R::StrobeOffset(NeutralNibble) |
         R::PipelineDepth(R::PipelineDepth.Max) | R::Ddr4(context.IsDdr4()) |
         R::DesktopDdr4(context.IsDdr4() && !mobile) | R::MobileA(mobile) | R::MobileB(mobile) |
         R::Bias(DefaultReceiverBias) | R::TxDeskewOff(context.Outputs.DataRate < 1600);
}

// --- Groups

void ConfigureGroups(MemInitContext& context, u8 channel) {
  using R = ClockConfig;
  const bool slowNewPart = context.Inputs.CpuGeneration == 1 && context.Outputs.DataRate <= 1333;
  const auto common =
      R::Field0(slowNewPart ? 7 : 0) | R::Bit4(true) | R::HighVdd(IsHighVdd(context)) | R::Lpddr(context.IsLpddr3());
  constexpr auto CommandPins = R::Field13(1) | R::Field15(3);
  constexpr auto ControlPins = R::Field17(9);
  McWrite<ClockConfig>(context, channel, common);
  McWrite<AllCommandConfigs>(context, channel, common | CommandPins);
  McWrite<ControlConfig2>(context, channel, common | CommandPins | ControlPins);
  McWrite<ControlConfig>(context, channel, common | ControlPins);
}

void SetDefaultPis(MemInitContext& context, u8 channel) {
  ChannelOutput& copies = context.Channel(channel);
  // LPDDR3 takes commands on both edges of the clock.
  const u32 command = context.IsLpddr3() ? HalfClock + QuarterClock : HalfClock;
  const u32 bothHalves = Command1Pi::Half[0](command) | Command1Pi::Half[1](command);
  McWrite<AllCommandPis>(context, channel, bothHalves);
  McWrite<Command3Pi>(context, channel, bothHalves);
  copies.Command1Pi = copies.Command2Pi = copies.Command3Pi = {command, command};

  u32 allRanks = 0;
  for (u8 rank : Indexes(MaxRanks)) allRanks |= ClockPi::Rank[rank](HalfClock);
  McWrite<AllControlPis>(context, channel, allRanks);
  McWrite<ClockPi>(context, channel, allRanks);
  copies.ClockPi = copies.ControlPi = copies.ControlPi2 = {HalfClock, HalfClock, HalfClock, HalfClock};
}

struct SpecialLanes {
  std::array<Lane, 2> Field6Is3;
  std::array<Lane, 4> Field6Is2;
  std::array<Lane, 2> WithBit16;
};
constexpr SpecialLanes UsualOrder = {{{{1, 6}, {0, 6}}}, {{{1, 2}, {0, 2}, {1, 3}, {0, 3}}}, {{{1, 1}, {0, 4}}}};
constexpr SpecialLanes AlternateOrder = {{{{1, 6}, {1, 2}}}, {{{1, 4}, {1, 0}, {1, 5}, {1, 1}}}, {{{0, 5}, {0, 2}}}};

}  // namespace

void EnableRanks(MemInitContext& context) {
  for (u8 channel : Indexes(MaxChannels)) {
    ChannelOutput& output = context.Channel(channel);
    const bool populated = IsChannelPopulated(context, channel);
    if (populated) {
      context.Outputs.ValidChannelMask |= BitAt(channel);
      context.Outputs.ValidRankMask |= output.ValidRankMask;
      output.CommandGroupMask = ControlPinsInUse(context, channel);
    }
    McWrite<RankOccupancyByte>(context, channel, output.ValidRankMask);
    McWrite<ClockRanks>(context, channel, ClockRanks::Ranks(populated ? ClocksInUse(context, channel) : 0));
    McWrite<ControlRanks>(context, channel, ControlRanks::Ranks(populated ? output.ValidRankMask : 0));
    McWrite<ControlRanks2>(context, channel, ControlRanks2::Ranks(populated ? output.CommandGroupMask : 0));
  }
}

void SetDefaultLaneTimings(MemInitContext& context) {
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask & AllRanksMask)) SetDefaultTimingsOfRank(context, rank);
  // No mode register has been sent yet.
  if (context.IsDdr4()) InitVrefFromTermination(context, TerminationSource::OdtTable);
  McWrite<Lane48>(context, AllLanes, 0);
  WriteRankBitOffsets(context, EveryRank, NeutralPerBit);
  McWrite<LaneMarginOffset>(context, AllLanes, 0);
  McWrite<LaneCompOffset>(context, AllLanes, 0);
}

u32 DefaultLaneControl(const MemInitContext& context) {
  return LaneControl::HighVdd(IsHighVdd(context)) | LaneControl::LpddrA(context.IsLpddr3()) |
         LaneControl::LpddrB(context.IsLpddr3());
}

void SetDefaultLaneControls(MemInitContext& context) {
  const u32 control = DefaultLaneControl(context);
  const u32 receivePath = DefaultReceivePath(context);
  McWrite<LaneControl>(context, AllLanes, control);
  McWrite<LaneReceivePath>(context, AllLanes, receivePath);

  for (u8 channel : BitsOf(context.Inputs.MobileCpu ? BothChannelsMask : PopulatedChannelMask(context))) {
    RegisterCache::Channel& cache = context.ChannelCache(channel);
    cache.LaneControl = control;
    for (u8 byte : ByteLanes(context)) {
      context.Channel(channel).MarginOffsets[byte] = context.Channel(channel).CompOffsets[byte] = 0;
      cache.LaneReceivePath[byte] = receivePath;
      cache.LaneReceiver[byte] = DefaultReceiver(context, {channel, byte});
      McWrite<LaneReceiver>(context, {channel, byte}, cache.LaneReceiver[byte]);
    }
  }
}

void SetDefaultGroups(MemInitContext& context, u8 channel) {
  constexpr u32 DesktopClockDrive = 0x7700;
  ConfigureGroups(context, channel);
  SetDefaultPis(context, channel);
  McWrite<AllCommandCompOffsets>(context, channel, 0);
  McWrite<AllControlCompOffsets>(context, channel, 0);
  McWrite<ClockCompOffset>(context, channel, context.IsDesktopFamily() ? DesktopClockDrive : 0);
}

void ConfigureSpecialLanes(MemInitContext& context) {
  const SpecialLanes& lanes = context.Config().Flags.AlternateLaneOrder ? AlternateOrder : UsualOrder;
  const u32 option = Lane8C::Bit16(context.Config().Flags2.LaneBit16);
  for (Lane lane : lanes.Field6Is3) McWrite<Lane8C>(context, lane, Lane8C::Field6(3));
  for (Lane lane : lanes.Field6Is2) McWrite<Lane8C>(context, lane, Lane8C::Field6(2));
  for (Lane lane : lanes.WithBit16) McWrite<Lane8C>(context, lane, option);
  McWrite<Io3920>(context, option);
}

}  // namespace vey::mem
