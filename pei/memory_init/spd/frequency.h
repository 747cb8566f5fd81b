// The data rates that the controller can make, and the conversions between rate, clock ratio and tCK.
#pragma once

#include <optional>

#include "pei/memory_init/context.h"

namespace vey::mem {

struct Frequency {
  u32 Tck;       // fs
  u32 DataRate;  // MT/s
  bool Odd;      // takes half a step more than a whole ratio of the reference clock
};

// The tCK of 800 MT/s for a rate that the controller cannot make.
u32 GetTckFromFrequency(u32 dataRate);

// The rate that a name means: the rate itself, or a rate that JEDEC's names round down (DDR4-1866 runs at 1866.67
// MT/s, which is 1867 here). None when the controller cannot make it.
std::optional<u32> DataRateNamed(u32 name);
// The rate that the controller makes nearest to this one; the faster of two as near.
u32 NearestDataRate(u32 dataRate);

// The fastest frequency of this reference clock that is not faster than tck. None when even 800 MT/s is too fast.
std::optional<Frequency> GetFrequencyFromTck(ReferenceClock refClk, u32 tck);

// The next one below tck that the reference clock makes with a whole ratio or, if allowed, an odd one.
std::optional<Frequency> GetSlowerFrequency(ReferenceClock refClk, u32 tck, bool oddAllowed);

// These follow the policy's base clock and the outputs' OddRatio.
u8 DataRateToRatio(const MemInitContext& context, u32 dataRate, ReferenceClock refClk);
u32 RatioToDataRate(const MemInitContext& context, u8 ratio, ReferenceClock refClk);
u32 RatioToTck(const MemInitContext& context, u8 ratio, ReferenceClock refClk);

// The rate of the first of two passes.
u32 SafeDataRate(const MemInitContext& context);

}  // namespace vey::mem
