#include "pei/memory_training/command/vref_corners.h"

#include "pei/memory_init/setters/write_vref.h"
#include "pei/memory_training/margin/measurement.h"

namespace vey::mem {
namespace {

constexpr i32 VrefCorners[] = {-8, 8};

// The value of CommandVrefOption with which the searches move channel 1's own command Vref, too.
constexpr u8 ProbeBothVrefs = 2;

void ProbeCommandVref(MemInitContext& context, i32 offset) {
  SetWriteVrefOffset(context, VrefTarget::Command, offset);
  if (context.Config().CommandVrefOption == ProbeBothVrefs) {
    SetWriteVrefOffset(context, VrefTarget::Channel1Command, offset);
  }
}

}  // namespace

u8 RunTestAtVrefCorners(MemInitContext& context, u8 channelMask) {
  u8 failing = 0;
  for (i32 offset : VrefCorners) {
    ProbeCommandVref(context, offset);
    failing |= RunSelectedTest(context, channelMask);
    if (failing == channelMask) break;
  }
  return failing;
}

void RestoreCommandVref(MemInitContext& context) { ProbeCommandVref(context, 0); }

}  // namespace vey::mem
