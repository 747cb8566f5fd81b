// Running the test engine.
#pragma once

#include "pei/memory_init/controller/io_control.h"

namespace vey::mem {

struct MarginTest {
  TestVariation Variation = TestVariation::Single;
  std::array<u8, 4> LoopExponents = {1, 1, 1, 1};  // of the four runs of TestVariation::DataWindows
  bool ClearErrors = true;                         // before the first run; they add up over the others
  IoResetOverride Reset = IoResetOverride::None;
};

// Returns the mask of channels that saw errors. A channel that never finishes counts as failing, and sets
// Outputs.TestEngineTimedOut; from then on every test fails at once.
u8 RunMarginTest(MemInitContext& context, u8 channelMask, const MarginTest& test = {});

// One short start and stop.
void PulseTestEngine(MemInitContext& context, u8 channelMask);

}  // namespace vey::mem
