/*
 * Measures the command Vref window, moves each Vref generator to the middle of it, and records the
 * window as seen from there. The measurement leaves its edges in the shared margin results; the
 * window that all ranks and bytes have in common is read back from those, so measuring has to come
 * first. The DRAM is initialised again once the generators have moved, and only then is the width
 * checked and the result stored.
 */
#include <algorithm>

#include "base/result.h"
#include "pei/memory_init/controller/test_patterns.h"
#include "pei/memory_init/controller/test_sequence.h"
#include "pei/memory_init/dram/jedec_init.h"
#include "pei/memory_init/setters/write_vref.h"
#include "pei/memory_training/command/command_steps.h"
#include "pei/memory_training/margin/centering.h"
#include "pei/memory_training/margin/edge_search.h"
#include "pei/memory_training/margin/margin_target.h"
#include "pei/memory_training/margin/measurement.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

constexpr u8 LoopExponent = 10;

MemInitStatus MeasureCommandVref(MemInitContext& context) {
  const u8 channels = context.Outputs.ValidChannelMask;
  if (!context.IsLpddr3())
    return CenterParamPerByte(context, channels, MarginCommandVref, {.LoopExponent = LoopExponent});

  SetupReadWriteTest(context, channels, LoopExponent, ErrorStop::Never);
  const u8 active = BeginRankMeasurement(context, AllRanksMask);
  const EdgeSearch search{.Code = MarginCommandVref,
                          .ChannelMask = active,
                          .Rank = 0,
                          .SweepLimit = FullSweepLimit(context, MarginCommandVref)};
  FindMarginEdges2D(context, context.Outputs.MarginResults, search, EdgePrecision::Interpolated);
  // The search drives the Vref out to where commands fail, so the DRAM may have misread some of
  // them and is initialised again.
  return JedecInitSequence(context);
}

// The window that all ranks and bytes of these channels have in common.
Margin CommonWindow(MemInitContext& context, u8 channelMask) {
  // Both sides start at the largest value, so the first margin read replaces them. Windows of
  // {300, 260} and {280, 310} give {280, 260}.
  Margin common = {~0u, ~0u};
  for (u8 channel : PopulatedChannels(context, channelMask)) {
    // LPDDR3 is measured over all ranks and bytes at once.
    const u8 ranks = context.Channel(channel).ValidRankMask;
    for (u8 rank : BitsOf(context.IsLpddr3() ? MaskOf(LowestBit(ranks)) : ranks)) {
      for (u8 byte : Indexes<u8>(context.IsLpddr3() ? 1 : context.Outputs.BytesPerChannel)) {
        const Margin margin = MarginOf(context, MarginCommandVref, rank, {channel, byte});
        for (Side side : BothSides) common[side] = std::min(common[side], margin[side]);
      }
    }
  }
  return common;
}

// Returns the window as seen from its middle.
Margin CenterGenerator(MemInitContext& context, VrefTarget generator, Margin window) {
  // A window of {200, 300} gives a shift of 50 and comes back as {250, 250}. The generator moves
  // in whole steps, so the division drops what is left over, while the returned window counts the
  // full shift.
  const i32 shift = Imbalance(window) / 2;
  SetWriteVrefOffset(context, generator, shift / TenthsPerStep, {.Store = Store::Yes});
  return {window[LowSide] + shift, window[HighSide] - shift};
}

}  // namespace

MemInitStatus CenterCommandVref(MemInitContext& context) {
  const MemInitStatus measured = MeasureCommandVref(context);

  // Where one generator serves both channels, its window is kept as channel 0's.
  const bool perChannel = context.IsDdr4() && context.Config().CommandVrefOption != 0;
  const u8 generators = perChannel ? PopulatedChannelMask(context) : MaskOf(0);
  PerChannel<Margin> windows{};
  for (u8 channel : BitsOf(generators)) {
    // A shared generator has to suit both channels, so its window is narrowed by the ranks of
    // both.
    const Margin window = CommonWindow(context, perChannel ? MaskOf(channel) : BothChannelsMask);
    windows[channel] =
        CenterGenerator(context, channel == 0 ? VrefTarget::Command : VrefTarget::Channel1Command, window);
  }
  JedecInitSequence(context);

  const u32 minWidth = GetMarginTarget(context, MarginWriteVref, TargetColumn::Good) / 2;
  for (u8 channel : BitsOf(generators)) {
    // Centring adds to one side what it takes from the other, so the width here is still the
    // measured one. When the policy returns no error for a narrow window, the loop goes on and
    // that window is stored like the others.
    if (WindowWidth(windows[channel]) >= minWidth) continue;
    RETURN_IF_ERROR(ApplyFailurePolicy(context, MemStatusCommandTraining));
  }
  for (u8 rank : BitsOf(context.Outputs.ValidRankMask)) {
    // Ranks behind one generator share its window, so the same value goes to each of them, in the
    // slot of byte 0.
    for (u8 channel : BitsOf(generators)) MarginOf(context, MarginCommandVref, rank, {channel, 0}) = windows[channel];
  }
  ClearCommandTrainingControl(context);
  return measured;
}

}  // namespace vey::mem
