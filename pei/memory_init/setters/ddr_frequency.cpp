/*
 * Works out the present data rate and clock period from the clock's status and request registers,
 * without writing to either.
 */
#include "pei/memory_init/setters/ddr_frequency.h"

#include "pei/memory_init/dram/memory_clock.h"
#include "pei/memory_init/spd/frequency.h"

namespace vey::mem {

DdrFrequency ReadDdrFrequency(MemInitContext& context) {
  const u32 status = McRead<ClockStatus>(context);
  const u32 request = McRead<ClockRequest>(context);
  // The flag counts only when extended ratios are allowed: a ratio field of 5 then means 21,
  // otherwise 5.
  const bool extended = context.Outputs.ExtendedRatios && ClockStatus::RatioPlus16.IsSet(status);
  const u8 ratio = ClockStatus::Ratio.Get(status) + (extended ? 16 : 0);
  const auto refClk = ClockRequest::RefClk100.IsSet(request) ? ReferenceClock::Mhz100 : ReferenceClock::Mhz133;
  return {
      .DataRate = RatioToDataRate(context, ratio, refClk),
      .Tck = RatioToTck(context, ratio, refClk),
      .Ratio = ratio,
      .RefClk = refClk,
      .OddRatio = ClockStatus::OddRatio.IsSet(status),
  };
}

}  // namespace vey::mem
