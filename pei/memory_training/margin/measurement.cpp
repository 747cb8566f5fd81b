/*
 * Prepares ranks for a test, runs the selected variation, and changes registers for the length of
 * a measurement. The overrides are built from cached register values and leave the cache as it is,
 * so writing the cache again undoes them.
 */
#include "pei/memory_training/margin/measurement.h"

#include "pei/memory_init/controller/channel_registers.h"
#include "pei/memory_init/controller/lane_registers.h"
#include "pei/memory_init/controller/test_engine.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/setters/param_offset.h"

namespace vey::mem {

u8 BeginRankMeasurement(MemInitContext& context, u8 rankMask, u8 channelMask) {
  u8 active = 0;
  // A channel outside the mask is still visited, with an empty rank mask, so that ranks selected
  // for an earlier test do not stay in this one.
  for (u8 channel : Indexes(MaxChannels)) {
    active |= SelectTestRanks(context, channel, HasBit(channelMask, channel) ? rankMask : 0);
    if (HasBit(active, channel)) ClearStoredOffsets(context, channel);
  }
  return active;
}

u8 RunSelectedTest(MemInitContext& context, u8 channelMask, EarlierErrors earlier) {
  const auto [variation, exponent] = context.Outputs.TestSelector;
  MarginTest test = {.Variation = variation, .ClearErrors = earlier == EarlierErrors::Clear};
  if (variation == TestVariation::DataWindows) {
    test.LoopExponents = {exponent, exponent, static_cast<u8>(exponent + 4), static_cast<u8>(exponent + 2)};
  }
  return RunMarginTest(context, channelMask, test);
}

void ChooseVariationFor(MemInitContext& context, MarginCode code) {
  // Other codes keep the variation that an earlier one chose, which is why the order of a series
  // matters.
  if (code == MarginReadTiming) context.Outputs.TestSelector.Variation = TestVariation::SameRankReadGaps;
  if (code == MarginReadVref) context.Outputs.TestSelector.Variation = TestVariation::Single;
}

void MoveCommandVref(MemInitContext& context, u8 channelMask, i32 offset) {
  // Without DDR4 one generator serves both channels, so a mask of channel 1 alone also moves it.
  if (!context.IsDdr4() || HasBit(channelMask, 0)) SetWriteVrefOffset(context, VrefTarget::Command, offset);
  if (context.IsDdr4() && HasBit(channelMask, 1)) SetWriteVrefOffset(context, VrefTarget::Channel1Command, offset);
}

void OverrideReceivers(MemInitContext& context, u8 channel, FieldValues<u32> fields) {
  for (u8 byte : ByteLanes(context)) {
    McWrite<LaneReceiver>(context, {channel, byte}, With(context.ChannelCache(channel).LaneReceiver[byte], fields));
  }
}

// One write to AllBytes reaches the whole channel, as the cache holds a single LaneControl value
// for it; LaneReceiver is cached for each byte and needs a loop.
void OverrideLaneControl(MemInitContext& context, u8 channel, FieldValues<u32> fields) {
  McWrite<LaneControl>(context, {channel, AllBytes}, With(context.ChannelCache(channel).LaneControl, fields));
}

RelaxedReadGaps::RelaxedReadGaps(MemInitContext& context) : context_(context) {
  constexpr u8 ExtraClocks = 8;
  for (u8 channel : PopulatedChannels(context)) {
    McWrite<ReadToRead>(context, channel,
                        ReadToRead::WithWiderSameRankGaps(context.ChannelCache(channel).ReadToRead, ExtraClocks));
  }
}

// Puts back what the cache holds at this moment, so the context must outlive the object.
RelaxedReadGaps::~RelaxedReadGaps() {
  for (u8 channel : PopulatedChannels(context_)) {
    McWrite<ReadToRead>(context_, channel, context_.ChannelCache(channel).ReadToRead);
  }
}

}  // namespace vey::mem
