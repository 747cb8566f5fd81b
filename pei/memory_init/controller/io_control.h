// Handshakes with the controller that many steps need.
#pragma once

#include "pei/memory_init/context.h"

namespace vey::mem {

// Makes the DDR IO recompute its drive, termination and slew codes. MemStatusFailure when it never finishes.
MemInitStatus RunCompCycle(MemInitContext& context);

// A pair around work that needs both channels idle. MemStatusFailure when the request is never granted.
MemInitStatus IssuePmControlRequest(MemInitContext& context);
void CompletePmControlRequest(MemInitContext& context);

// MemStatusTimeout when the reset never finishes.
MemInitStatus DdrIoReset(MemInitContext& context);

// What is overridden for the duration of the reset.
enum class IoResetOverride : u16 { Termination = 0, SamplingMode = 16, None };
MemInitStatus DdrIoResetWithOverrides(MemInitContext& context, IoResetOverride mode);

// Returns the time in microseconds that the supply needs to settle.
u32 SetDimmVoltage(MemInitContext& context, u32 requestedMv);

}  // namespace vey::mem
