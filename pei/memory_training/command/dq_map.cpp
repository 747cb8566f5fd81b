/*
 * Learns on which bit of which lane each DRAM data bit arrives, and loads part of that map into
 * the controller. Learning puts rank 0 into CA training mode, drives the CA pins for one DRAM bit
 * at a time and notes in DqMap which bit of each lane answers. Loading searches the map the other
 * way round, from DRAM bit to lane bit. Both directions rely on DqsMap, which has to be filled
 * beforehand.
 */
#include "pei/memory_training/command/dq_map.h"

#include <algorithm>

#include "base/result.h"
#include "pei/memory_init/controller/register_access.h"
#include "pei/memory_init/controller/test_engine.h"
#include "pei/memory_training/command/ca_feedback.h"

namespace vey::mem {
namespace {

// Each register serves 32 data bits: two x16 devices, or one x32 device twice.
template <u32 Offset>
struct DqLaneMapRegister : ChannelRegister<Offset> {
  static constexpr u8 BitsPerDevice = 3;
  static constexpr FieldArray<2, 0, 4> BitOfDq{};  // DQ0 to DQ2 of the first device, then of the second
  static constexpr FieldArray<26, 24, 4> Lane{};   // by device
};
struct DqLaneMapLow : DqLaneMapRegister<0x4230> {};
struct DqLaneMapHigh : DqLaneMapRegister<0x4234> {};

// Cannot be mistaken for an entry: those are a DRAM byte times BitsPerByte plus a bit, at most 63
// with eight bytes.
constexpr u8 Unmapped = 0xFF;
constexpr u8 LearningRank = 0;
constexpr CaSeeds SecondRowOnce = {0x800000, 0, 0};

// A device returns CA0 to CA3 on its first byte and CA5 to CA8 on its second, rising edges on the even bits.
CaPatternRow RowForDramBit(u8 dramBit) {
  constexpr u8 SecondBytePins = 5;
  // Two pins are driven together, one for each byte of the device. DRAM bit 5 gives CA2 and CA7 (5
  // / 2 = 2, and 2 + 5), and being odd it goes on the falling edge.
  const u16 pins = BitAt(dramBit / 2) | BitAt(dramBit / 2 + SecondBytePins);
  if (dramBit % 2 == 0) return {.Rising = pins, .Select = true};
  return {.Falling = pins, .Select = true};
}

// False when a lane does not answer with exactly one bit.
bool DecodeDqFeedback(MemInitContext& context, u8 channel, u8 dramBit) {
  ChannelInput& wiring = context.Inputs.Channels[channel];
  bool clear = true;
  for (u8 byte : BitsOf(FeedbackLanes(context, channel))) {
    const u8 feedback = ReadCaFeedback(context, {channel, byte});
    // If lane 2 is wired to DRAM byte 3 and answers 0x10 to DRAM bit 5, DqMap[2][4] becomes 3 * 8
    // + 5 = 29. A lane that reads 0 leaves its map as it was; one with several bits set records
    // the lowest, but still makes the result false.
    if (feedback != 0) wiring.DqMap[byte][LowestBit(feedback)] = wiring.DqsMap[byte] * BitsPerByte + dramBit;
    clear &= std::has_single_bit(feedback);
  }
  return clear;
}

// Also catches two DRAM bits that answered on the same lane bit: the second overwrites the first,
// which leaves another entry of the lane unmapped.
bool IsMapComplete(const MemInitContext& context, u8 channel) {
  for (u8 byte : BitsOf(FeedbackLanes(context, channel))) {
    if (std::ranges::count(context.Inputs.Channels[channel].DqMap[byte], Unmapped) != 0) return false;
  }
  return true;
}

// 0 when it is not there.
u8 PlaceOf(u8 value, std::span<const u8> map) {
  const auto found = std::ranges::find(map, value);
  return found != map.end() ? found - map.begin() : 0;
}

template <typename R>
void WriteLaneMap(MemInitContext& context, u8 channel, u8 firstDramByte) {
  const ChannelInput& wiring = context.Inputs.Channels[channel];
  // An x32 device fills the whole register, so both device slots describe the same DRAM byte. With
  // x16 devices the second slot lies two bytes further on: a firstDramByte of 4 gives bytes 4 and
  // 6.
  const u8 bytesToSecondDevice = context.Dimm(channel, 0).DeviceWidth == 32 ? 0 : 2;
  u32 map = 0;
  for (u8 device : {0, 1}) {
    const u8 dramByte = firstDramByte + device * bytesToSecondDevice;
    const u8 lane = PlaceOf(dramByte, wiring.DqsMap);
    map |= R::Lane[device](lane);
    for (u8 dq : Indexes(R::BitsPerDevice)) {
      // DqMap is indexed by lane bit, but the register wants the lane bit for a given DRAM bit,
      // hence the search by value. For DRAM byte 3 and DQ1 the value is 25; if it stands at index
      // 6, the field gets 6.
      map |= R::BitOfDq[device * R::BitsPerDevice + dq](PlaceOf(dramByte * BitsPerByte + dq, wiring.DqMap[lane]));
    }
  }
  McWrite<R>(context, channel, map);
}

}  // namespace

MemInitStatus LearnDqMap(MemInitContext& context) {
  const u8 channels = ChannelsWithRanks(context, MaskOf(LearningRank));
  SetCaFeedbackByteModes(context);
  for (u8 channel : BitsOf(channels)) {
    // Wiping the old entries first is what lets IsMapComplete notice a bit that never answered.
    for (PerBit<u8>& lane : context.Inputs.Channels[channel].DqMap) lane.fill(Unmapped);
  }
  RETURN_IF_ERROR(EnterCaTrainingMode(context, channels, LearningRank));

  // Failures are only collected here, because the DRAM must leave CA training mode before the
  // function returns its verdict.
  bool learned = true;
  for (u8 dramBit : Indexes(BitsPerByte)) {
    const CaPatternRow rows[] = {{}, RowForDramBit(dramBit)};
    for (u8 channel : BitsOf(channels)) ProgramCommandPattern(context, channel, LearningRank, rows, SecondRowOnce);
    PulseTestEngine(context, channels);
    for (u8 channel : BitsOf(channels)) learned &= DecodeDqFeedback(context, channel, dramBit);
  }
  for (u8 channel : BitsOf(channels)) learned &= IsMapComplete(context, channel);

  RETURN_IF_ERROR(LeaveCaTrainingMode(context, channels, LearningRank));
  RestoreCaFeedbackByteModes(context);
  return learned ? MemStatusSuccess : MemStatusFailure;
}

void ProgramDramDqLaneMap(MemInitContext& context) {
  for (u8 channel : PopulatedChannels(context)) {
    WriteLaneMap<DqLaneMapLow>(context, channel, 0);
    // The second register starts at the upper half of the channel's bytes.
    WriteLaneMap<DqLaneMapHigh>(context, channel, DataBytes / 2);
  }
}

}  // namespace vey::mem
