#include "pei/memory_training/data/sense_amp.h"

#include <optional>

#include "pei/memory_init/controller/comp_code_registers.h"
#include "pei/memory_init/controller/compensation.h"
#include "pei/memory_init/controller/io_control.h"
#include "pei/memory_init/controller/lane_timing.h"
#include "pei/memory_init/controller/waits.h"
#include "pei/memory_init/dram/commands.h"
#include "pei/memory_init/dram/mode_register_fields.h"
#include "pei/memory_init/dram/termination.h"
#include "pei/memory_init/setters/initial_vref.h"
#include "pei/memory_init/setters/param_offset.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

constexpr u8 LowestOffset = 1;
constexpr u8 HighestOffset = 15;
constexpr u8 StrobeReceiver = BitsPerByte;  // the ninth of a lane
constexpr i32 VrefReach = 31;

constexpr auto SamplingReceivers = LaneReceiver::SamplingMode(0b11) | LaneReceiver::DesktopDdr4(false) |
                                   LaneReceiver::MobileA(false) | LaneReceiver::MobileB(false);

constexpr u32 InEveryNibble(u8 value) { return value * 0x11111111u; }

auto PreparedChannels(const MemInitContext& context) {
  return BitsOf(context.Inputs.MobileCpu ? BothChannelsMask : PopulatedChannelMask(context));
}

// These terminate to the supply, and need another termination to bring the idle line to mid-level.
bool ChangesTermination(const MemInitContext& context) { return context.Inputs.MobileCpu || context.IsDdr4(); }

void SetReceiveTermination(MemInitContext& context, u32 compControl, u16 factor) {
  McWrite<CompControl>(context, compControl);
  SetCompTargetFromResistor(context, CompDataOdt, context.Inputs.CompTargets[std::to_underlying(CompDataOdt)] * factor);
}

void UpdateReadVref(MemInitContext& context, Lane lane, i8 code) {
  context.Channel(lane.Channel).RxVref[lane.Byte] = code;
  for (u8 rank : RanksOf(context, lane.Channel)) UpdateReadTiming(context, lane, rank);
}

void Prepare(MemInitContext& context) {
  if (context.IsDdr4()) {
    for (auto [channel, rank] : PopulatedRanks(context)) {
      const u16 mr5 = context.ModeRegisters(channel, rank).Mr[Ddr4Mr5::Number];
      SendModeRegister(context, channel, BitAt(rank), Ddr4Mr5::Number, EncodeDdr4RttPark(0, mr5));
      SetRankReadVref(context, channel, rank, 0);
    }
  }
  for (u8 channel : PreparedChannels(context)) OverrideReceivers(context, channel, SamplingReceivers);
  if (ChangesTermination(context)) {
    const u32 control =
        With(context.RegisterCache->CompControl, CompControl::DesktopDdr4(false) | CompControl::Mobile(false));
    SetReceiveTermination(context, control, context.Inputs.MobileCpu ? 2 : 1);
  }
}

// What the nine comparators of each lane put out.
PerByte<u32> Sample(MemInitContext& context, u8 channel) {
  const auto mode = LaneControl::SamplingMode(true) | LaneControl::LatchTransmit(false) |
                    LaneControl::LatchRank(LowestRank(context, channel));
  OverrideLaneControl(context, channel, mode | LaneControl::SampleReceivers(true) | LaneControl::LatchReceive(true));
  McDelay(context, TicksPerMicrosecond);
  OverrideLaneControl(context, channel, mode | LaneControl::SampleReceivers(false) | LaneControl::LatchReceive(false));

  PerByte<u32> outputs{};
  for (u8 byte : ByteLanes(context)) outputs[byte] = McRead<LaneFeedback>(context, {channel, byte});
  return outputs;
}

PerLane<i8> CountDataBitsHigh(MemInitContext& context, u8 offset) {
  WriteRankBitOffsets(context, EveryRank, InEveryNibble(offset));
  PerLane<i8> counts;
  for (u8 channel : PopulatedChannels(context)) {
    const PerByte<u32> outputs = Sample(context, channel);
    for (u8 byte : ByteLanes(context)) counts[{channel, byte}] = PopCount(static_cast<u8>(outputs[byte]));
  }
  return counts;
}

// Only near the line's level can the offsets flip a comparator.
void TrainReadVref(MemInitContext& context) {
  struct Best {
    i8 Response = -VrefReach;
    i8 First = 0;
    i8 Last = 0;
  };
  PerLane<Best> bests;
  for (i8 vref = -VrefReach; vref <= VrefReach; ++vref) {
    SetParamOffset(context, MarginReadVref, vref, AllLanes);
    const PerLane<i8> atHighest = CountDataBitsHigh(context, HighestOffset);
    const PerLane<i8> atLowest = CountDataBitsHigh(context, LowestOffset);
    for (const Lane lane : PopulatedLanes(context)) {
      const i8 response = atLowest[lane] - atHighest[lane];
      if (response > bests[lane].Response) bests[lane] = {.Response = response, .First = vref};
      if (response == bests[lane].Response) bests[lane].Last = vref;
    }
  }
  SetParamOffset(context, MarginReadVref, 0, AllLanes);
  for (const Lane lane : PopulatedLanes(context)) {
    const i32 middle = bests[lane].First + (bests[lane].Last - bests[lane].First) / 2;
    UpdateReadVref(context, lane, DivideRounded(middle, OffsetStepsPerReadVrefCode));
  }
}

// Where a comparator flips as its offset rises.
class FlipPoint {
 public:
  void Record(u8 offset, bool output) {
    if (output) lastOne_ = offset;
    if (!output && !firstZero_) firstZero_ = offset;
  }

  u8 Offset() const {
    if (!lastOne_) return 0;
    return firstZero_ ? (*firstZero_ + *lastOne_) / 2 : HighestOffset;
  }

 private:
  std::optional<u8> lastOne_;
  std::optional<u8> firstZero_;
};
using LaneFlipPoints = std::array<FlipPoint, StrobeReceiver + 1>;

void OverrideReceivePaths(MemInitContext& context, u8 channel, FieldValues<u32> fields) {
  for (u8 byte : ByteLanes(context)) {
    McWrite<LaneReceivePath>(context, {channel, byte},
                             With(context.ChannelCache(channel).LaneReceivePath[byte], fields));
  }
}

PerLane<LaneFlipPoints> SweepOffsets(MemInitContext& context) {
  PerLane<LaneFlipPoints> flips;
  for (u8 offset = LowestOffset; offset <= HighestOffset; ++offset) {
    WriteRankBitOffsets(context, EveryRank, InEveryNibble(offset));
    for (u8 channel : PopulatedChannels(context)) {
      OverrideReceivers(context, channel,
                        SamplingReceivers | LaneReceiver::LpddrMode(0) | LaneReceiver::StrobeOffset(offset));
      if (context.IsLpddr3()) OverrideReceivePaths(context, channel, LaneReceivePath::LpddrOption(0));
      const PerByte<u32> outputs = Sample(context, channel);
      for (u8 byte : ByteLanes(context)) {
        for (u8 receiver = 0; FlipPoint & flip : flips[{channel, byte}])
          flip.Record(offset, HasBit(outputs[byte], receiver++));
      }
    }
  }
  return flips;
}

void UseFlipPoints(MemInitContext& context, Lane lane, const LaneFlipPoints& flips) {
  u32 nibbles = 0;
  for (u8 bit : Indexes(BitsPerByte)) nibbles |= BitNibble[bit](flips[bit].Offset());
  for (u8 rank : Indexes(MaxRanks)) {
    for (u8 bit : Indexes(BitsPerByte))
      BitSettings(context, MarginRxBitOffset, lane, rank)[bit].Value = flips[bit].Offset();
    WriteByteBitOffsets(context, lane, rank, nibbles);
  }
  const u8 strobe = std::min<u8>(flips[StrobeReceiver].Offset() + (context.IsLpddr3() ? 8 : 0), HighestOffset);
  u32& receiver = context.ChannelCache(lane.Channel).LaneReceiver[lane.Byte];
  receiver = With(receiver, LaneReceiver::StrobeOffset(strobe));
}

void TrainOffsets(MemInitContext& context) {
  const PerLane<LaneFlipPoints> flips = SweepOffsets(context);
  for (u8 channel : PopulatedChannels(context)) {
    for (u8 byte : ByteLanes(context)) UseFlipPoints(context, {channel, byte}, flips[{channel, byte}]);
    for (u8 rank : RanksOf(context, channel)) LatchByteSettings(context, {channel, AllBytes}, rank, LatchSide::Receive);
  }
}

void Restore(MemInitContext& context) {
  for (u8 channel : PreparedChannels(context)) {
    RestoreLaneControl(context, channel);
    RestoreReceivers(context, channel);
    if (context.IsLpddr3()) OverrideReceivePaths(context, channel, {});
    if (!context.Inputs.MobileCpu) continue;
    for (u8 byte : ByteLanes(context)) UpdateReadVref(context, {channel, byte}, 0);
  }
  if (ChangesTermination(context)) SetReceiveTermination(context, context.RegisterCache->CompControl, 1);
  if (!context.IsDdr4()) return;
  for (auto [channel, rank] : PopulatedRanks(context)) SendStoredModeRegister(context, channel, rank, Ddr4Mr5::Number);
  InitVrefFromTermination(context, TerminationSource::ModeRegisters);
}

}  // namespace

MemInitStatus SenseAmpOffsetStep(MemInitContext& context) {
  Prepare(context);
  TrainReadVref(context);
  TrainOffsets(context);
  Restore(context);
  return DdrIoReset(context);
}

}  // namespace vey::mem
