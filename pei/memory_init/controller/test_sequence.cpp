/*
 * Translates the description of a test into test engine registers. SetupTestSequence writes
 * sub-sequences, addresses, data source and error checking for each selected channel, and the
 * three presets fill in a description for it and leave a matching TestSelector in Outputs.
 * SelectTestRanks then narrows a channel to some ranks; it has to come after the setup, which
 * rewrites the end address and the enable bit. The sampled memory test takes its own path through
 * SetupRankTestRange, with an address record that the caller keeps between calls.
 */
#include "pei/memory_init/controller/test_sequence.h"

#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/dram/commands.h"

namespace vey::mem {
namespace {

constexpr u16 PresetBursts = 128;
constexpr u16 MaxWait = 255;
constexpr u32 UsualDataControl = 0x8690;
constexpr u32 MemoryTestDataControl = 0x8392;

// Column 0x3FF is burst 127, so a pass covers the 128 bursts of one row. Row and bank have no
// increment.
constexpr TestAddressRecord OneRowAddresses = {
    .End = {.Column = 0x3FF}, .Rates = {.Rank = 32}, .Increments = {.Rank = 1, .Column = 1}};
constexpr TestAddressRecord Ddr4CommandAddresses = {.End = {.Bank = 1}, .Increments = {.Bank = 1}};
// Start and end name the same bank, so the test stays in bank 4.
constexpr TestAddressRecord Lpddr3CommandAddresses = {.Start = {.Bank = 4}, .End = {.Bank = 4}};

// Prime increments toggle many address lines from one burst to the next.
constexpr TestAddressRecord ScatteredAddresses(u16 lastBank, u32 lastRow) {
  return {.End = {.Bank = lastBank, .Row = lastRow, .Column = 0x3FF},
          .Rates = {.Rank = 32, .Bank = 3, .Row = 3},
          .Increments = {.Rank = 1, .Bank = 1, .Row = 73, .Column = 53}};
}
constexpr TestAddressRecord Ddr4ReadWriteAddresses = ScatteredAddresses(15, 0x3FFF);
// Also used for LPDDR3, since SetupReadWriteTest only tells DDR4 from the rest. It covers eight
// banks and 2048 rows.
constexpr TestAddressRecord Ddr3ReadWriteAddresses = ScatteredAddresses(7, 0x7FF);

// --- Addresses

u64 PackAddress(const TestAddress& address) {
  // The register counts columns in bursts of 8, so column 0x3FF is stored as 127. Rank and bank
  // share one field from bit 48 on; shifting the rank by 8 puts it at bit 56, where the Rank field
  // begins.
  return StartAddress::ColumnBurst(address.Column / 8) | StartAddress::Row(address.Row) |
         StartAddress::RankAndBank((address.Rank << 8) + address.Bank);
}

u32 OrderFields(const PerAddressPart<u8>& order) {
  return AddressOrder::Rank(order.Rank) | AddressOrder::Bank(order.Bank) | AddressOrder::Row(order.Row) |
         AddressOrder::Column(order.Column);
}

FieldValues<u64> RateFields(const PerAddressPart<u32>& rates) {
  using R = AddressStepping;
  // A rank rate of 32 exceeds its five-bit field and is stored as exponent 5 with the linear flag
  // clear, while a row rate of 3 is stored as it is.
  return EncodeCount(R::RankRate, R::RankLinear, rates.Rank) | EncodeCount(R::BankRate, R::BankLinear, rates.Bank) |
         EncodeCount(R::RowRate, R::RowLinear, rates.Row) | EncodeCount(R::ColumnRate, R::ColumnLinear, rates.Column);
}

FieldValues<u64> IncrementFields(const PerAddressPart<u16>& increments) {
  using R = AddressStepping;
  return R::RankIncrement(increments.Rank) | R::BankIncrement(increments.Bank) | R::RowIncrement(increments.Row) |
         R::ColumnIncrement(increments.Column);
}

void WriteStepping(MemInitContext& context, u8 channel, const TestAddressRecord& record) {
  McWrite<AddressOrder>(context, channel, OrderFields(record.Order));
  // A full write: rates and increments share the register, so both have to be given together.
  McWrite<AddressStepping>(context, channel, RateFields(record.Rates) | IncrementFields(record.Increments));
}

// --- Sequences

// The sub-sequences that are written, and those of them that run.
struct SequenceShape {
  u8 Count;
  std::array<SubSequence::Pass, 8> Passes;
  u8 First, Last;
};

// ReadOnly and the write-only kinds program the same two sub-sequences and differ only in the one
// that runs. In the many-pass kinds the place of each pass matters, because SelectSubSequence
// picks them by run number.
constexpr SequenceShape ShapeOf(SequenceKind kind) {
  using enum SubSequence::Pass;
  switch (kind) {
    case SequenceKind::WriteThenRead: return {2, {Write, Read}, 0, 1};
    case SequenceKind::ReadOnly: return {2, {Write, Read}, 1, 1};
    case SequenceKind::Combined: return {1, {CombinedB}, 0, 0};
    case SequenceKind::EightPasses:
      return {8, {Write, CombinedA, CombinedA, CombinedA, CombinedA, CombinedA, CombinedA, Read}, 0, 7};
    case SequenceKind::FourPasses: return {4, {Write, CombinedA, Read, CombinedB}, 0, 3};
    default: return {2, {Write, Read}, 0, 0};
  }
}

bool HasManyPasses(const TestSequence& sequence) {
  return sequence.Kind == SequenceKind::EightPasses || sequence.Kind == SequenceKind::FourPasses;
}

// 128 bursts give 7. A count that is no power of two is rounded up to the next one.
u8 BurstExponent(const TestSequence& sequence) { return HighestBitWidth(sequence.Bursts - 1); }

u32 LoopsOf(const TestSequence& sequence) {
  // The loop exponent stands for all bursts of the test, so the bursts of one pass are taken off
  // it: 10 with 128 bursts leaves 3, or 8 loops. An exponent below that of the bursts still gives
  // one loop. With many passes, the repetition comes from the runs instead.
  return HasManyPasses(sequence) ? 1 : BitAt(std::max(sequence.LoopExponent - BurstExponent(sequence), 0));
}

void WriteSubSequences(MemInitContext& context, u8 channel, const TestSequence& sequence) {
  const SequenceShape shape = ShapeOf(sequence.Kind);
  McWrite<LoopCount>(context, channel, LoopsOf(sequence));
  McWrite<SequenceConfig>(context, channel,
                          TestModeConfig(shape.First, shape.Last) | SequenceConfig::Enable(true) |
                              SequenceConfig::Bit5(sequence.Kind == SequenceKind::WriteOnlyWithBit5));
  // Errors from an earlier test would otherwise add to those of this one.
  McWrite<TestChannelControl>(context, channel, TestControl::ClearErrors(true));

  for (u8 index : Indexes(shape.Count)) {
    const SubSequence::Pass pass = shape.Passes[index];
    // A combined pass makes two bursts at each address and needs twice as many to cover the same
    // range. The comparison relies on both combined passes coming last in the enum. With 128
    // bursts the count becomes 256, which no longer fits its field and is stored as exponent 8.
    const u32 bursts = pass >= SubSequence::CombinedA ? 2 * sequence.Bursts : sequence.Bursts;
    McWrite32(context, SubSequence::Address(channel, index),
              EncodeCount(SubSequence::Bursts, SubSequence::BurstsLinear, bursts) | SubSequence::Type(pass) |
                  SubSequence::Wait(std::min(sequence.Wait, MaxWait)) | SubSequence::Bit27(true));
  }
}

void WriteDataSource(MemInitContext& context, u8 channel, const TestSequence& sequence) {
  const TestDataWindow& window = sequence.Window;
  McWrite<DataWindow>(context, channel, DataWindow::Of(window.Rate, window.FirstEntry, window.LastEntry));

  // Data modes 2 and 4 clear Bit1; the others set it.
  u32 control = With(UsualDataControl, DataControl::Bit1(window.DataMode != 2 && window.DataMode != 4));
  if (HasManyPasses(sequence)) {
    // One more than the plain exponent, as combined passes have twice the bursts, but at most 7:
    // 128 bursts would give 8 and end up at 7.
    control |= DataControl::Bit16(true) | DataControl::BurstExponent(std::min(BurstExponent(sequence) + 1, 7));
  }
  McWrite<DataControl>(context, channel, control);
  McWrite<Data4144>(context, channel, 0);
}

void WriteErrorChecking(MemInitContext& context, u8 channel, ErrorStop stop) {
  // Replaces just the stop mode within the usual value. StopsOnError later reads this field back
  // to decide whether a failing run ends the test.
  McWrite<ErrorControl>(context, channel, With(ErrorControl::Usual, ErrorControl::StopMode(stop)));
  // Full writes of zero, so no mask from an earlier test remains.
  McWrite<DataErrorMask>(context, channel, 0);
  McWrite<EccErrorMask>(context, channel, 0);
}

// --- The memory test, which visits a few columns of every 1024th row

constexpr u16 SampledColumnStep = 32;  // in bursts
// Rows 0, 1024, 2048 and so on are visited. SetupRankTestRange divides by the same constant to get
// the number of bursts, so the two have to agree.
constexpr u16 SampledRowStep = 1024;

// Changes the caller's record as well as the registers, because SetupRankTestRange builds on its
// increments and bank in every later call. The end address is not written here; it depends on the
// size of the module and follows for each rank.
void SetupSampledTest(MemInitContext& context, TestAddressRecord& record) {
  // 32 bursts are 256 columns, so a row of 1024 columns is sampled at columns 0, 256, 512 and 768.
  record.Increments.Column = SampledColumnStep;
  record.Increments.Row = SampledRowStep;
  record.Rates.Row = 3;
  record.End.Column = 24;
  // With the same bank at both ends, the test stays in a single bank.
  record.Start.Bank = record.End.Bank = 1;
  for (u8 channel : PopulatedChannels(context)) {
    McWrite<StartAddress>(context, channel, PackAddress(record.Start));
    WriteStepping(context, channel, record);
    // The write below replaces the whole register. Carrying the bit over keeps a channel disabled
    // if SelectTestRanks found no rank on it.
    const bool enabled = SequenceConfig::Enable.IsSet(McRead<SequenceConfig>(context, channel));
    McWrite<SequenceConfig>(context, channel, TestModeConfig(0, 1) | SequenceConfig::Enable(enabled));
    McWrite<LoopCount>(context, channel, 1);
    McWrite<DataWindow>(context, channel, DataWindow::Of(0, 0, 0));
    McWrite<DataControl>(context, channel, MemoryTestDataControl);
  }
}

}  // namespace

void SetupTestAddressing(MemInitContext& context, u8 channel, const TestAddressRecord& record) {
  McWrite<StartAddress>(context, channel, PackAddress(record.Start));
  // Overwrites the last rank too, so a limit set by SelectTestRanks is lost and has to be set
  // again.
  McWrite<EndAddress>(context, channel, PackAddress(record.End));
  WriteStepping(context, channel, record);
}

MemInitStatus SetupTestSequence(MemInitContext& context, u8 channelMask, const TestSequence& sequence) {
  for (u8 channel : Indexes(MaxChannels)) {
    if (!HasBit(channelMask, channel)) {
      // Clears the enable bit, which is in the low half, so a channel left out of the mask does
      // not join when the engine starts.
      McWrite<SequenceConfigLow>(context, channel, 0);
      continue;
    }
    McWrite<CommandPatternEnable>(context, channel, CommandPatternEnable::Enable(sequence.CommandPatterns));
    // No signal is singled out as a victim yet; the runs of TestVariation::CommandVictims choose
    // one in turn.
    if (sequence.CommandPatterns) ProgramLfsrPatterns(context, channel, CommandVictimSpacing, NoCommandVictim);
    WriteSubSequences(context, channel, sequence);
    SetupTestAddressing(context, channel, sequence.Addresses);
    WriteDataSource(context, channel, sequence);
    WriteErrorChecking(context, channel, sequence.Stop);
  }
  // The register writes report no status, so the result is that of the calibration alone.
  return IssueZqCalibration(context, channelMask, ZqKind::Short);
}

MemInitStatus SetupReadWriteTest(MemInitContext& context, u8 channelMask, u8 loopExponent, ErrorStop stop) {
  // A loop exponent of 10 is stored as 6, three above the one LoopsOf computes for 128 bursts.
  // Small exponents stop at 1.
  context.Outputs.TestSelector = {TestVariation::CommandVictims, static_cast<u8>(std::max(loopExponent - 4, 1))};
  return SetupTestSequence(context, channelMask,
                           {.Kind = SequenceKind::WriteThenRead,
                            .Bursts = PresetBursts,
                            .LoopExponent = loopExponent,
                            .Addresses = context.IsDdr4() ? Ddr4ReadWriteAddresses : Ddr3ReadWriteAddresses,
                            .Stop = stop,
                            .Window = {.Rate = 4, .LastEntry = 9, .DataMode = 2},
                            .CommandPatterns = true});
}

MemInitStatus SetupBasicTest(MemInitContext& context, u8 channelMask, u8 loopExponent, ErrorStop stop) {
  // The 7 taken off is the exponent of 128 bursts, so 10 is stored as 3, the same as in LoopsOf.
  // The stored value never drops below 1, though LoopsOf can go down to 0.
  context.Outputs.TestSelector = {TestVariation::Single, static_cast<u8>(std::max(loopExponent - 7, 1))};
  return SetupTestSequence(context, channelMask,
                           {.Kind = SequenceKind::WriteThenRead,
                            .Bursts = PresetBursts,
                            .LoopExponent = loopExponent,
                            .Addresses = OneRowAddresses,
                            .Stop = stop,
                            .Window = {.Rate = 4, .LastEntry = 7}});
}

// Only reads run, so nothing is written to the DRAM by this test. The loop exponent is fixed at
// 10, which makes 8 loops of 128 bursts.
MemInitStatus SetupCommandTest(MemInitContext& context, u8 channelMask) {
  const TestAddressRecord& addresses = context.IsDdr4()     ? Ddr4CommandAddresses
                                       : context.IsLpddr3() ? Lpddr3CommandAddresses
                                                            : OneRowAddresses;
  context.Outputs.TestSelector = {TestVariation::Single, 1};
  return SetupTestSequence(context, channelMask,
                           {.Kind = SequenceKind::ReadOnly,
                            .Bursts = PresetBursts,
                            .LoopExponent = 10,
                            .Addresses = addresses,
                            .Window = {.Rate = 1, .LastEntry = 3}});
}

u8 SelectTestRanks(MemInitContext& context, u8 channel, u8 rankMask) {
  u32 map = 0;
  u8 count = 0;
  // Packs the selected ranks into consecutive logical numbers: ranks 0 and 2 become logical 0 and
  // 1, and the last rank in the end address is then 1.
  for (u8 rank : RanksOf(context, channel, rankMask & AllRanksMask)) map |= RankMap::PhysicalRank[count++](rank);

  McWrite<RankMap>(context, channel, map);
  // Without a rank, count - 1 would be negative, so the end address stays as it is and the channel
  // is disabled below.
  if (count != 0) McUpdate<EndAddress>(context, channel, EndAddress::Rank(count - 1));
  McUpdate<SequenceConfig>(context, channel, SequenceConfig::Enable(count != 0));
  return count != 0 ? BitAt(channel) : 0;
}

u8 SelectTestRanksOfBothChannels(MemInitContext& context, u8 rankMask) {
  u8 channelMask = 0;
  // Visits both channels even if the first has a rank, since the call also disables a channel that
  // has none.
  for (u8 channel : Indexes(MaxChannels)) channelMask |= SelectTestRanks(context, channel, rankMask);
  return channelMask;
}

void SetupRankTestRange(MemInitContext& context, TestAddressRecord& record, u8 rank, bool& first) {
  // Comes before the check of the rank, so the common setup is done once even if the first rank
  // asked for is absent. The caller passes the same record and flag for all ranks, with the flag
  // true at the start.
  if (std::exchange(first, false)) SetupSampledTest(context, record);
  if (!HasBit(context.Outputs.ValidRankMask, rank)) return;

  for (u8 channel : PopulatedChannels(context)) {
    const DimmOutput& dimm = context.DimmOfRank(channel, rank);
    const u32 columnStep = record.Increments.Column * 8;
    // With 1024 columns and a step of 256 this gives 4 bursts per row. The row rate is then 3, and
    // the last column sampled is 768.
    const u32 burstsPerRow = dimm.Columns / columnStep;
    record.End.Row = dimm.Rows - 1;
    record.End.Column = dimm.Columns - columnStep;
    record.Rates.Row = burstsPerRow - 1;
    McWrite<EndAddress>(context, channel, PackAddress(record.End));
    // Updates the rates alone; the increments written by SetupSampledTest have to stay.
    McUpdate<AddressStepping>(context, channel, RateFields(record.Rates));

    // 65536 rows make 64 sampled rows of 4 bursts, 256 in all, stored as exponent 8 with
    // BurstsLinear left clear. The module needs at least 1024 rows and 256 columns, or the product
    // is 0 and the subtraction wraps.
    const auto bursts = SubSequence::Bursts(HighestBitWidth(dimm.Rows / SampledRowStep * burstsPerRow - 1));
    McWrite32(context, SubSequence::Address(channel, 0), bursts | SubSequence::Type(SubSequence::Write));
    McWrite32(context, SubSequence::Address(channel, 1),
              bursts | SubSequence::Type(SubSequence::Read) | SubSequence::Bit27(true));
  }
}

}  // namespace vey::mem
