// Measures the width of one margin's eye again and again, while an optimizer changes the settings.
#pragma once

#include "pei/memory_init/context.h"
#include "pei/memory_training/command/command_margins.h"
#include "pei/memory_training/margin/edge_search.h"

namespace vey::mem {

// What the test engine has been set up for.
struct TestedRanks {
  u8 ChannelMask;
  u8 RankMask;
  u8 LoopExponent;
};

class EyeProbe {
 public:
  // A command margin sets up a test of its own, which Finish ends.
  EyeProbe(MemInitContext& context, const TestedRanks& tested, MarginCode code);
  void Finish();

  void Measure();

  // Of the last measurement, in tenths of a step. The search stops at half the ample margin on either side.
  u16 Width(Lane lane) const;
  u16 NarrowestWidth(u8 channel) const;

 private:
  bool IsOfCommandBus() const { return search_.Code == MarginCommandTiming || search_.Code == MarginCommandVref; }
  void MeasureCommandTiming();

  MemInitContext& context_;
  const TestedRanks& tested_;
  EdgeSearch search_;
  ClockSweep clockSweep_{};
};

}  // namespace vey::mem
