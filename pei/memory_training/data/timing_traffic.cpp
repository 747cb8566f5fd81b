#include "pei/memory_training/data/timing_traffic.h"

#include <optional>

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"

namespace vey::mem {
namespace {

using enum TimingField;

// --- Sequences and addresses

constexpr TestAddressRecord OverRanks = {.End = {.Rank = 7, .Column = 1023}, .Increments = {.Rank = 1, .Column = 1}};
constexpr TestAddressRecord OverRows = {.End = {.Rank = 7, .Row = 1024, .Column = 1023},
                                        .Increments = {.Rank = 1, .Column = 1}};
constexpr TestAddressRecord EveryBurstNextRank = {
    .End = {.Rank = 7, .Column = 1023}, .Rates = {.Rank = 1, .Column = 1}, .Increments = {.Rank = 1, .Column = 1}};

constexpr TestAddressRecord SteppingRows(u32 rankAndColumnRate) {
  return {.End = OverRows.End,
          .Rates = {.Rank = rankAndColumnRate, .Row = 128, .Column = rankAndColumnRate},
          .Increments = {.Rank = 1, .Row = 1, .Column = 1}};
}

// On DDR4, whether successive bursts go to one bank group or to different ones.
enum class BankGroups : u8 { Any, Same, Different };

struct Traffic {
  SequenceKind Kind;
  u16 Bursts;
  TestVariation Variation;
  TestAddressRecord Addresses;
  BankGroups Groups = BankGroups::Any;
};

constexpr Traffic TrafficFor(TimingField field) {
  using enum SequenceKind;
  using Variation = TestVariation;
  switch (field) {
    case ReadToWriteRank:
    case ReadToWriteDimm: return {Combined, 512, Variation::ReadToWrite, SteppingRows(1)};
    case ReadToWriteSameGroup: return {Combined, 512, Variation::MiddleBanksA, SteppingRows(31), BankGroups::Same};
    case ReadToWriteOtherGroup:
      return {Combined, 512, Variation::MiddleBanksB, SteppingRows(31), BankGroups::Different};
    case WriteToReadRank:
    case WriteToReadDimm: return {EightPasses, 128, Variation::EightPasses, OverRows};
    case WriteToReadSameGroup: return {EightPasses, 128, Variation::EightPassesSlowRanks, OverRows, BankGroups::Same};
    case WriteToReadOtherGroup:
      return {EightPasses, 128, Variation::EightPassesOverBanks, OverRows, BankGroups::Different};
    case ReceiveDelay:
    case ReceiveDuration: return {FourPasses, 128, Variation::FourPasses, EveryBurstNextRank, BankGroups::Different};
    case RoundTrip: return {WriteThenRead, 4, Variation::SameRankReadGaps, OverRanks, BankGroups::Different};
    default: return {WriteThenRead, 128, Variation::RankChanges, OverRanks};
  }
}

bool HasSixteenBanks(const MemInitContext& context, u8 channel) {
  for (u8 dimm : Indexes(MaxDimms)) {
    const DimmOutput& module = context.Dimm(channel, dimm);
    if (HasRank(context, channel, dimm * RanksPerDimm) && module.BankGroups * module.Banks < 16) return false;
  }
  return true;
}

PerChannel<u64> MapBanks(MemInitContext& context, BankGroups groups) {
  constexpr u64 OneGroup = 0x00000332'21103210;
  constexpr u64 TwoGroups = 0x00000440'04404040;
  constexpr u64 FourGroups = 0x00000CC8'8440C840;
  PerChannel<u64> usual{};
  for (u8 channel : PopulatedChannels(context)) {
    usual[channel] = McRead<BankMap>(context, channel);
    if (groups == BankGroups::Same) McWrite<BankMap>(context, channel, OneGroup);
    if (groups == BankGroups::Different) {
      McWrite<BankMap>(context, channel, HasSixteenBanks(context, channel) ? FourGroups : TwoGroups);
    }
  }
  return usual;
}

// --- The order of the ranks: lowest nibble first, up to the highest one that is not zero

constexpr u32 Ascending = 0x3210;

struct RankOrders {
  u8 Ranks;
  std::array<u32, 2> ByChange;
};

constexpr RankOrders OrdersByPopulation[] = {
    {0b1111, {0x32320101, 0x21303120}},
    {0b0111, {0x20101010, 0x2120}},
    {0b1101, {0x23232320, 0x3020}},
    {0b0101, {0x20, 0x20}},
    {0b0011, {0x10, 0}},
    {0b1100, {0x23, 0}},
};

u32 OrderOf(TimingField field, RankChange change, u8 ranks) {
  const RankOrders* row = std::ranges::find(OrdersByPopulation, ranks, &RankOrders::Ranks);
  if (IsSingleRankField(field) || row == std::end(OrdersByPopulation)) return Ascending;
  return row->ByChange[std::to_underlying(change)];
}

void WriteRankOrder(MemInitContext& context, u8 channel, u32 order, u8 ranks) {
  u32 map = 0;
  u8 count = 0;
  for (; order != 0; order >>= 4) {
    const u8 rank = RankMap::PhysicalRank[0].Get(order);
    if (HasBit(ranks, rank)) map |= RankMap::PhysicalRank[count++](rank);
  }
  McWrite<RankMap>(context, channel, map);
  McWrite<EndAddressRank>(context, channel, count - 1);
}

bool CanTest(const MemInitContext& context, u8 channel, TimingField field, RankChange change) {
  const bool acrossDimms = change == RankChange::AcrossDimms;
  const bool hasSuchRanks =
      acrossDimms ? context.Channel(channel).PresentDimms == MaxDimms : HasDualRankDimm(context, channel);
  if (field == ReadToReadSameRank) return false;
  if (IsSingleRankField(field)) return !acrossDimms;
  if (IsLaneField(field)) return !acrossDimms || hasSuchRanks;
  if (field == ReadOdtDuration || field == WriteOdtDuration) return hasSuchRanks;
  const bool dimmField =
      field == ReadToReadDimm || field == WriteToWriteDimm || field == ReadToWriteDimm || field == WriteToReadDimm;
  return hasSuchRanks && dimmField == acrossDimms;
}

}  // namespace

bool HasDualRankDimm(const MemInitContext& context, u8 channel) {
  return (HasRank(context, channel, 0) && HasRank(context, channel, 1)) ||
         (HasRank(context, channel, 2) && HasRank(context, channel, 3));
}

u8 ChannelsTesting(const MemInitContext& context, TimingField field, RankChange change, u8 rankMask) {
  u8 mask = 0;
  for (u8 channel : BitsOf(ChannelsWithRanks(context, rankMask))) {
    if (CanTest(context, channel, field, change)) mask |= BitAt(channel);
  }
  return mask;
}

PerChannel<u64> SetUpTraffic(MemInitContext& context, TimingField field, u8 channelMask, u8 loopExponent) {
  Traffic traffic = TrafficFor(field);
  const PerChannel<u64> bankMaps = context.IsDdr4() ? MapBanks(context, traffic.Groups) : PerChannel<u64>{};
  if (context.IsDdr4() && traffic.Groups == BankGroups::Different) {
    traffic.Addresses.End.Bank = 3;
    traffic.Addresses.Increments.Bank = 1;
  }
  const TestDataWindow window = {.Rate = static_cast<u16>(field == RoundTrip ? 16 : 13),
                                 .LastEntry = 7,
                                 .DataMode = std::to_underlying(traffic.Variation)};
  SetupTestSequence(context, channelMask,
                    {.Kind = traffic.Kind,
                     .Bursts = traffic.Bursts,
                     .LoopExponent = loopExponent,
                     .Addresses = traffic.Addresses,
                     .Window = window});
  const i8 loops = static_cast<i8>(ShiftSigned(1, loopExponent - HighestBitWidth(traffic.Bursts - 1)));
  context.Outputs.TestSelector = {traffic.Variation, static_cast<u8>(std::max<i8>(loops, 1))};
  return bankMaps;
}

void RestoreBankMaps(MemInitContext& context, const PerChannel<u64>& maps) {
  if (!context.IsDdr4()) return;
  for (u8 channel : PopulatedChannels(context)) McWrite<BankMap>(context, channel, maps[channel]);
}

void SelectRankOrder(MemInitContext& context, TimingField field, RankChange change, u8 channelMask, u8 rankMask) {
  for (u8 channel : Indexes(MaxChannels)) {
    const bool takesPart = HasBit(channelMask, channel);
    const u8 ranks = rankMask & context.Channel(channel).ValidRankMask;
    if (takesPart) WriteRankOrder(context, channel, OrderOf(field, change, ranks), ranks);
    McUpdate<SequenceConfigLow>(context, channel, SequenceConfig::Enable(takesPart));
  }
}

}  // namespace vey::mem
