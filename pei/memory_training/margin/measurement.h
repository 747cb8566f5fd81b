// What most measurements do around a run of the test engine.
#pragma once

#include "base/field.h"
#include "pei/memory_init/context.h"

namespace vey::mem {

// A bad window ends the boot only where the policy asks for that.
inline MemInitStatus ApplyFailurePolicy(const MemInitContext& context, MemInitStatus status) {
  return context.Config().Flags2.StopOnTrainingFailure ? status : MemStatusSuccess;
}

// Selects the ranks for the test on both channels. Those that have any take part: their stored offsets are forgotten,
// and their mask is returned.
u8 BeginRankMeasurement(MemInitContext& context, u8 rankMask, u8 channelMask = BothChannelsMask);

// Runs the variation that the outputs' TestSelector names. Returns the mask of failing channels.
enum class EarlierErrors : bool { Clear, Keep };
u8 RunSelectedTest(MemInitContext& context, u8 channelMask, EarlierErrors earlier = EarlierErrors::Clear);

// For a series of searches in the order of their codes: the timings are tested with varied read gaps, the Vrefs
// without.
void ChooseVariationFor(MemInitContext& context, MarginCode code);

// Puts the generators that serve these channels' command buses at an offset from their stored levels.
void MoveCommandVref(MemInitContext& context, u8 channelMask, i32 offset);

// These write a channel's LaneReceiver or LaneControl registers from the cache, with some fields replaced.
void OverrideReceivers(MemInitContext& context, u8 channel, FieldValues<u32> fields);
void OverrideLaneControl(MemInitContext& context, u8 channel, FieldValues<u32> fields);
inline void RestoreReceivers(MemInitContext& context, u8 channel) { OverrideReceivers(context, channel, {}); }
inline void RestoreLaneControl(MemInitContext& context, u8 channel) { OverrideLaneControl(context, channel, {}); }

// Keeps reads of one rank well apart while it lives, so that only the writes decide a test.
class RelaxedReadGaps {
 public:
  explicit RelaxedReadGaps(MemInitContext& context);
  RelaxedReadGaps(const RelaxedReadGaps&) = delete;
  ~RelaxedReadGaps();

 private:
  MemInitContext& context_;
};

}  // namespace vey::mem
