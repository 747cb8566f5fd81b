// Puts a trained quantity in the middle of its passing window. The margins go to the outputs' table.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

struct ByteCentering {
  u8 LoopExponent = 10;
  bool ResetDeskew = false;
  bool RelaxEyeWidth = false;  // outside the standard profile, any window will do
};

// Sweeps read or write timing, one of the three Vrefs or receive enable over its whole range, and centres each byte.
// The generator Vrefs are only measured. MemStatusNarrowEye when a window is too small and the policy says to stop.
MemInitStatus CenterParamPerByte(MemInitContext& context, u8 channelMask, MarginCode code,
                                 const ByteCentering& options = {});

// DDR4: sends a rank the mean of its DRAMs' stored VrefDQ levels, and then, if asked to, each DRAM its own.
enum class DeviceVrefs : bool { Mean, Own };
void SendDeviceVrefs(MemInitContext& context, u8 channel, u8 rank, DeviceVrefs which);

struct TimingCentering {
  u8 LoopExponent = 15;
  bool ResetDeskew = false;
  bool CenterBits = false;     // the per-bit deskew too
  bool SeparateEdges = false;  // read: one pass for the strobe's rising edge and one for its falling edge
  bool SevenPoints = false;    // weigh the windows at seven Vrefs, not only at the trained one
};

// Centres MarginReadTiming or MarginWriteTiming. MemStatusFailure when a byte has no window at all.
MemInitStatus CenterTiming2D(MemInitContext& context, u8 channelMask, MarginCode timing,
                             const TimingCentering& options = {});

// Turns the per-bit deskew off, to save power, on bytes whose timing window is wide enough without it.
// Returns whether there was such a byte.
bool RelaxWideBytes(MemInitContext& context, MarginCode timing);

}  // namespace vey::mem
