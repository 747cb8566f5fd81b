// Centres the command and control PIs in their passing windows, found by bisection from a value that passes.
#pragma once

#include <optional>

#include "pei/memory_init/setters/command_phase.h"

namespace vey::mem {

// The caller has set the test up. A window that is too narrow is centred all the same, and gives
// MemStatusCommandTraining. A PI that passes everywhere keeps its start value.
MemInitStatus CenterCommandGroup(MemInitContext& context, PhaseGroup group, PerChannel<u8> start,
                                 const PhaseOptions& options);

// A test for CenterCommandGroups to set up, in place of the one in force.
struct OwnTest {
  u8 ChannelMask;
  u8 LoopExponent;
};

// Every command group in turn, from its stored PI. Where the policy says so, the first narrow window ends it.
MemInitStatus CenterCommandGroups(MemInitContext& context, Store store, std::optional<OwnTest> test = {});

}  // namespace vey::mem
