#include "pei/memory_training/command/ca_feedback.h"

#include "base/result.h"
#include "pei/memory_init/bit_math.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/test_engine.h"
#include "pei/memory_init/controller/test_registers.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/command_registers.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/setters/command_phase.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {
namespace {

struct ModeRegisterWrite {
  u8 Number;
  u8 Value;
};
constexpr ModeRegisterWrite EnterTraining = {41, 0xA4};
constexpr ModeRegisterWrite LeaveTraining = {42, 0xA8};

// The selected row lies between two rows of all zeros or all ones, so a late or an early capture shows.
constexpr CaPatternRow CaPatternTable[] = {
    {0x000, 0x000, false},
    {0x3FF, 0x3FF, false},
    {0x2AA, 0x2AA, true},
    {0x155, 0x155, true},
};
constexpr CaSeeds PatternSeeds = {0x300000, 0x400000, 0};  // select row 2
constexpr CaSeeds InverseSeeds = {0x700000, 0x400000, 0};  // select row 3

// Either pattern sets half of a byte's bits, however the board has swapped them.
constexpr u8 BitsSetByPattern = 4;

// Makes each of the three generators shift its seed out as it is.
constexpr FieldValues<u32> PlainSeeds = {.Mask = 0x333, .Bits = 0x111};

using Feedback = PerChannel<std::array<u8, DataBytes>>;

void SetCommandPatternSeeds(MemInitContext& context, u8 channel, CaSeeds seeds) {
  McWrite<CommandPatternSeedA>(context, channel, seeds.A);
  McWrite<CommandPatternSeedB>(context, channel, seeds.B);
  McWrite<CommandPatternSeedC>(context, channel, seeds.C);
}

void DriveCke(MemInitContext& context, u8 channel, u8 highRanks) {
  McWrite<CkeControl>(context, channel, CkeControl::Override(AllRanksMask) | CkeControl::Level(highRanks));
}

MemInitStatus SendWithCkeHigh(MemInitContext& context, u8 channel, u8 rank, ModeRegisterWrite write) {
  DriveCke(context, channel, context.Channel(channel).ValidRankMask);
  McDelay(context, 1);
  if (!HasRank(context, channel, rank)) return MemStatusSuccess;
  return LpddrModeRegisterWrite(context, channel, rank, write.Number, write.Value, {.DuringInit = true});
}

Feedback RunPattern(MemInitContext& context, u8 channelMask, PerChannel<u8> lanes) {
  PulseTestEngine(context, channelMask);
  McDelay(context, TicksPerMicrosecond);
  Feedback feedback{};
  for (u8 channel : BitsOf(channelMask)) {
    for (u8 byte : BitsOf(lanes[channel])) feedback[channel][byte] = ReadCaFeedback(context, {channel, byte});
  }
  return feedback;
}

Feedback RunPatternFromSeeds(MemInitContext& context, u8 channelMask, PerChannel<u8> lanes, CaSeeds seeds) {
  for (u8 channel : BitsOf(channelMask)) SetCommandPatternSeeds(context, channel, seeds);
  return RunPattern(context, channelMask, lanes);
}

// A lane must show a pattern, and another one than before.
PerChannel<u8> FailingLanes(PerChannel<u8> lanes, const Feedback& feedback, const Feedback& before = {}) {
  PerChannel<u8> failing{};
  for (u8 channel : Indexes(MaxChannels)) {
    for (u8 byte : BitsOf(lanes[channel])) {
      const u8 value = feedback[channel][byte];
      if (PopCount(value) != BitsSetByPattern || value == before[channel][byte]) failing[channel] |= BitAt(byte);
    }
  }
  return failing;
}

}  // namespace

u8 FeedbackLanes(const MemInitContext& context, u8 channel) {
  if (context.Dimm(channel, 0).DeviceWidth != 32) return AllCaLanes;
  u8 lanes = 0;
  for (u8 byte : Indexes(DataBytes)) {
    const u8 byteOfDevice = context.Inputs.Channels[channel].DqsMap[byte] % 4;
    if (byteOfDevice < 2) lanes |= BitAt(byte);
  }
  return lanes;
}

u8 ReadCaFeedback(MemInitContext& context, Lane lane) { return McRead<LaneFeedback>(context, lane); }

void SetCaFeedbackByteModes(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    OverrideReceivers(context, channel, LaneReceiver::SamplingMode(0b11));
    OverrideLaneControl(context, channel, LaneControl::SampleReceivers(true) | LaneControl::SamplingMode(true));
  }
}

void RestoreCaFeedbackByteModes(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    RestoreLaneControl(context, channel);
    RestoreReceivers(context, channel);
  }
}

MemInitStatus EnterCaTrainingMode(MemInitContext& context, u8 channelMask, u8 rank) {
  for (u8 channel : BitsOf(channelMask)) {
    RETURN_IF_ERROR(SendWithCkeHigh(context, channel, rank, EnterTraining));
    McDelay(context, 1);
    DriveCke(context, channel, 0);  // the DRAM trains while CKE is low
  }
  return MemStatusSuccess;
}

MemInitStatus LeaveCaTrainingMode(MemInitContext& context, u8 channelMask, u8 rank) {
  for (u8 channel : BitsOf(channelMask)) RETURN_IF_ERROR(SendWithCkeHigh(context, channel, rank, LeaveTraining));
  return MemStatusSuccess;
}

void ProgramCommandPattern(MemInitContext& context, u8 channel, u8 rank, std::span<const CaPatternRow> rows,
                           CaSeeds seeds) {
  using Entry = CommandQueueEntry;
  McUpdate<CommandPatternControl>(context, channel, PlainSeeds);
  SetCommandPatternSeeds(context, channel, seeds);
  McWrite<CommandQueuePointer>(context, channel, CommandQueuePointer::Rewind);
  for (const CaPatternRow& row : rows) {
    const QueuedCommandWord word = UnpackCommandWord(row.Rising, row.Falling);
    McWrite<Entry>(context, channel,
                   Entry::AddressPins(word.Address) | Entry::Bank(word.Bank) | Entry::Command(word.Command) |
                       Entry::ChipSelects(row.Select ? ~BitAt(rank) : AllRanksMask));
  }
}

void ProgramCaTestPattern(MemInitContext& context, u8 channel, u8 rank) {
  ProgramCommandPattern(context, channel, rank, CaPatternTable, PatternSeeds);
}

PerChannel<u8> TestCaPattern(MemInitContext& context, u8 channelMask, PerChannel<u8> lanes) {
  return FailingLanes(lanes, RunPattern(context, channelMask, lanes));
}

PerChannel<u8> TestCaPatternAndInverse(MemInitContext& context, u8 channelMask, PerChannel<u8> lanes) {
  const Feedback first = RunPatternFromSeeds(context, channelMask, lanes, PatternSeeds);
  return FailingLanes(lanes, RunPatternFromSeeds(context, channelMask, lanes, InverseSeeds), first);
}

}  // namespace vey::mem
