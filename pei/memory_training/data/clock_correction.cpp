/*
 * Finds by how many whole clocks the write timing of each byte is off, and divides the correction
 * between the rank's write latency field and the delays of its bytes. For one rank at a time, data
 * is written and read back at rising shifts until every byte has passed; the shifts found then
 * decide the field, and the delays make up the difference. A channel that does not pass may have
 * its early write start turned off, after which all ranks are done again. Short delays are lifted
 * only when all ranks are corrected, and the latencies of the ranks are aligned last.
 */
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/test_engine.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/data/rank_delays.h"
#include "pei/memory_training/data/write_latency.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

// The field takes what it can of a number of clocks; the delays take the rest.
struct Split {
  i32 Field;
  i32 Ticks;
};

constexpr Split SplitClocks(i32 clocks) {
  // For -1 clocks the field is 0 and the delays go one clock earlier; for Max + 2 the field is Max
  // and the delays take two clocks. Anything from 0 to Max needs no delay.
  const i32 field = std::clamp(clocks, 0, WriteLatencies::Max);
  return {field, (clocks - field) * TicksPerClock};
}

// The clocks by which each byte of a channel's rank must move.
struct Shifts {
  i32 First = 0;  // the range that the delay registers allow
  i32 Last = 0;
  // One bit for each byte that has not passed yet. A byte's entry in OfByte means something only
  // once its bit is clear.
  u16 Missing = 0;
  PerByte<i32> OfByte{};
};

class ClockCorrection {
 public:
  explicit ClockCorrection(MemInitContext& context) : context_(context) {}

  MemInitStatus Run() {
    SetUpTest();
    for (u8 pending = context_.Outputs.ValidRankMask; pending != 0;) {
      const u8 rank = LowestBit(pending);
      const MemResult<Outcome> outcome = CorrectRank(rank);
      RETURN_IF_ERROR(outcome);
      // Starting over brings back the ranks already corrected, because the register that
      // CorrectRank changed serves the whole channel. This ends: each restart clears OneClockEarly
      // on at least one channel, and a channel that fails without it returns an error.
      pending = *outcome == Outcome::StartOver ? context_.Outputs.ValidRankMask : pending & ~BitAt(rank);
    }
    for (auto [channel, rank] : PopulatedRanks(context_)) LiftShortDelays(channel, rank);
    RestoreTest();
    return MemStatusSuccess;
  }

 private:
  enum class Outcome : bool { Corrected, StartOver };

  std::span<i16> Bytes(PerByte<i16>& delays) const { return std::span(delays).first(context_.Outputs.BytesPerChannel); }

  void SetUpTest() const {
    constexpr u32 WideGap = 30;
    constexpr u32 CheckDataControl = 0x8049;  // written whole: most of the bits that the check needs have no names
    WriteTestPatternRegs(context_, {0x00AAAAAA, 0x00CCCCCC, 0x00F0F0F0});
    SetupTestSequence(context_, context_.Outputs.ValidChannelMask,
                      {.Kind = SequenceKind::WriteThenRead,
                       .Bursts = 2,
                       .LoopExponent = 4,
                       .Addresses = WriteLevelingCheckAddresses,
                       .Window = {.Rate = 1, .LastEntry = 3}});
    for (u8 channel : PopulatedChannels(context_)) {
      McWrite<DataControl>(context_, channel, CheckDataControl);
      // The wide gaps go to the register only. The cache keeps the usual value, which RestoreTest
      // writes back.
      McWrite<WriteToWrite>(context_, channel,
                            With(context_.ChannelCache(channel).WriteToWrite,
                                 WriteToWrite::SameGroup(WideGap) | WriteToWrite::OtherGroup(WideGap)));
    }
  }

  void RestoreTest() const {
    ProgramBasicPatterns(context_);
    WriteTestPatternRegs(context_, DefaultDataSeeds);
    for (u8 channel : PopulatedChannels(context_)) {
      McWrite<WriteToWrite>(context_, channel, context_.ChannelCache(channel).WriteToWrite);
    }
  }

  // The data changes from test to test, so that what an earlier one left in the DRAM cannot pass.
  void LoadFreshData() {
    constexpr u8 LaneMap[] = {0, 0, 1, 1, 1, 1, 0, 0};
    for (u16 entry = 0; auto& pair : data_) {
      ProgramWriteDataBuffer(context_, pair, LaneMap, entry++);
      // The next call loads the complement: the first pair goes in as 0x00, 0xFF and then as 0xFF,
      // 0x00. Two tests in a row therefore differ in every bit.
      for (u8& pattern : pair) pattern = ~pattern;
    }
  }

  void ResetDlls(u8 channelMask, u8 rank) const {
    for (u8 channel : BitsOf(channelMask)) {
      SendStoredModeRegister(context_, channel, rank, DdrMr0::Number, DdrMr0::DllReset(true));
    }
    // After a reset the DLL needs time to lock before the DRAM can be accessed reliably.
    McDelay(context_, TicksPerMicrosecond);
  }

  void TryShift(u8 channel, u8 rank, i32 clocks) {
    const ChannelOutput& trained = context_.Channel(channel);
    const Split split = SplitClocks(clocks);
    for (u8 byte : ByteLanes(context_)) {
      // The trained delays are only read, so every shift is tried from the same starting point.
      // The registers keep the last shift tried until UseShifts writes the chosen timing.
      const i32 strobe = trained.TxDqs[rank][byte] + split.Ticks;
      WriteWriteTimingReg(context_, {channel, byte}, rank, WriteField::WholeRegister,
                          TxTiming::Dqs(strobe) | TxTiming::Dq(strobe + WriteDataAfterStrobe) |
                              TxTiming::Equalization(trained.TxEq[rank][byte]));
    }
    LatchByteSettings(context_, {channel, AllBytes}, rank, LatchSide::Transmit);
    latencies_[channel].Set(context_, channel, rank, split.Field);
  }

  // The write data is not centred yet, so each shift is tried at several offsets of it.
  void TestShift(u8 channelMask, u8 inRange, u8 rank, i32 clocks) {
    for (u8 channel : BitsOf(inRange)) TryShift(channel, rank, clocks);
    if (!context_.IsLpddr3()) {
      DdrIoReset(context_);
      ResetDlls(inRange, rank);
    }
    // Seven offsets at most, from -15 to 15; the loop ends early once no byte is missing on either
    // channel.
    for (i32 offset = -15; offset <= 15 && AnyMissing(); offset += 5) {
      SetParamOffset(context_, MarginWriteTiming, offset, AllLanes, {.Rank = rank});
      LoadFreshData();
      RunMarginTest(context_, channelMask);
      for (u8 channel : BitsOf(inRange)) {
        Shifts& shifts = shifts_[channel];
        const u16 failing = ByteErrors::Bytes.Get(McRead<ByteErrors>(context_, channel));
        // A byte keeps the first shift at which it passes, and later failures do not bring it
        // back. With Missing 0b0110 and failing 0b0100, byte 1 gets this shift and Missing becomes
        // 0b0100.
        for (u8 byte : BitsOf(shifts.Missing & ~failing)) shifts.OfByte[byte] = clocks;
        shifts.Missing &= failing;
      }
    }
  }

  bool AnyMissing() const { return (shifts_[0].Missing | shifts_[1].Missing) != 0; }

  void FindShifts(u8 channelMask, u8 rank) {
    shifts_ = {};
    for (u8 channel : BitsOf(channelMask)) {
      ChannelOutput& trained = context_.Channel(channel);
      const i32 roomAbove = MaxLaneDelay - std::ranges::max(Bytes(trained.TxDq[rank]));
      // The earliest strobe limits how far the rank can move down. With 128 ticks to the clock, a
      // smallest delay of 300 allows -2 clocks and leaves 44 ticks. Upwards, the latency field
      // adds its own range to the room left in the delays.
      shifts_[channel] = {.First = -(std::ranges::min(Bytes(trained.TxDqs[rank])) / TicksPerClock),
                          .Last = roomAbove / TicksPerClock + WriteLatencies::Max,
                          .Missing = AllBytesMask(context_)};
    }
    const i32 last = std::max(shifts_[0].Last, shifts_[1].Last);
    // The loop covers the ranges of both channels, and each channel joins in only within its own.
    // With First at -1 and -2, the pass at -2 tests the second channel alone. A channel without
    // this rank keeps its zeroed entry, so it is never missing.
    for (i32 clocks = std::min({shifts_[0].First, shifts_[1].First, 0}); clocks <= last && AnyMissing(); ++clocks) {
      u8 inRange = 0;
      for (u8 channel : BitsOf(channelMask)) {
        if (shifts_[channel].First <= clocks && clocks <= shifts_[channel].Last) inRange |= BitAt(channel);
      }
      TestShift(channelMask, inRange, rank, clocks);
    }
  }

  // The field follows the mean shift, unless that leaves a delay too near an end of its range.
  MemResult<i32> ChooseField(u8 channel, u8 rank) const {
    constexpr int MaxAdjustments = 3;
    const ChannelOutput& trained = context_.Channel(channel);
    const PerByte<i32>& shifts = shifts_[channel].OfByte;
    i32 sum = 0;
    for (u8 byte : ByteLanes(context_)) sum += shifts[byte];
    // Shifts of 1, 1, 1 and 2 have a mean of 1.25, so the field becomes 1 and only the last byte
    // needs an extra clock of delay.
    i32 clocks = DivideRounded(sum, context_.Outputs.BytesPerChannel);

    for (int adjustments = 0; adjustments <= MaxAdjustments; ++adjustments) {
      const i32 field = SplitClocks(clocks).Field;
      bool tooLate = false;
      bool tooEarly = false;
      for (u8 byte : ByteLanes(context_)) {
        const i32 ticks = (shifts[byte] - field) * TicksPerClock;
        // The data lies after the strobe, so the data is checked against the upper end of the
        // range and the strobe against the lower.
        tooLate |= trained.TxDq[rank][byte] + ticks > MaxLaneDelay - WriteDelayReserve(context_);
        tooEarly |= trained.TxDqs[rank][byte] + ticks < WriteDelayReserve(context_);
      }
      if (!tooLate && !tooEarly) return field;
      // A larger field takes a clock from each delay, a smaller one gives it back. If one byte is
      // too late while another is too early, the two cancel out, nothing changes, and the tries
      // run out into a failure.
      clocks += tooLate - tooEarly;
    }
    return Failure(MemStatusFailure);
  }

  void UseShifts(u8 channel, u8 rank, i32 field) {
    ChannelOutput& trained = context_.Channel(channel);
    for (u8 byte : ByteLanes(context_)) {
      // Field and delay together make up the shift at which the byte passed. A byte with shift 0
      // under a field of 1 gets minus one clock.
      const i32 ticks = (shifts_[channel].OfByte[byte] - field) * TicksPerClock;
      // The trained values themselves change here, so after a restart the shifts of this rank are
      // counted from the corrected delays.
      trained.TxDqs[rank][byte] += ticks;
      trained.TxDq[rank][byte] += ticks;
    }
    WriteRankWriteTiming(context_, channel, rank);
    latencies_[channel].Set(context_, channel, rank, field);
    if (!context_.IsLpddr3()) ResetDlls(BitAt(channel), rank);
  }

  // A channel that starts its writes a clock early gets one more try without that.
  MemResult<Outcome> CorrectRank(u8 rank) {
    const u8 channelMask = SelectTestRanksOfBothChannels(context_, BitAt(rank));
    FindShifts(channelMask, rank);
    for (u8 channel : BitsOf(channelMask)) {
      if (shifts_[channel].Missing != 0) continue;
      const MemResult<i32> field = ChooseField(channel, rank);
      RETURN_IF_ERROR(field);
      UseShifts(channel, rank, *field);
    }
    for (u8 channel : BitsOf(channelMask)) {
      if (shifts_[channel].Missing == 0) continue;
      const u32 adjust = McRead<WriteLatencyAdjust>(context_, channel);
      if (!WriteLatencyAdjust::OneClockEarly.IsSet(adjust)) return Failure(MemStatusWriteLevelingWindow);
      McWrite<WriteLatencyAdjust>(context_, channel, With(adjust, WriteLatencyAdjust::OneClockEarly(false)));
    }
    // A channel still missing at this point has just had OneClockEarly cleared; without that bit
    // the loop above would have returned an error.
    return AnyMissing() ? Outcome::StartOver : Outcome::Corrected;
  }

  // Moves a clock from the field to delays of under one clock.
  void LiftShortDelays(u8 channel, u8 rank) {
    const auto [shortest, longest] = std::ranges::minmax(Bytes(context_.Channel(channel).TxDq[rank]));
    const i32 field = latencies_[channel].Of(rank);
    // With 128 ticks to the clock, delays of 100 to 180 under a field of 2 become 228 to 308 under
    // a field of 1, and the writes arrive when they did before. The longest delay must still keep
    // its reserve after the move.
    const bool fits = longest + TicksPerClock <= MaxLaneDelay - WriteDelayReserve(context_);
    if (shortest >= TicksPerClock || field == 0 || !fits) return;
    latencies_[channel].Set(context_, channel, rank, field - 1);
    ShiftRankWriteDelays(context_, channel, rank, TicksPerClock);
  }

  MemInitContext& context_;
  std::array<std::array<u8, 2>, 4> data_ = {{{0x00, 0xFF}, {0xFF, 0x00}, {0xC3, 0x3C}, {0x3C, 0xC3}}};
  PerChannel<WriteLatencies> latencies_;
  PerChannel<Shifts> shifts_;
};

}  // namespace

MemInitStatus WriteLevelingClockCorrection(MemInitContext& context) {
  RETURN_IF_ERROR(ClockCorrection(context).Run());
  // Needs the final latencies of all ranks, so it comes after the whole correction, including the
  // lifting of short delays.
  AlignRankLatencies(context);
  McWrite<LaneMarginOffset>(context, AllLanes, 0);
  return DdrIoReset(context);
}

}  // namespace vey::mem
