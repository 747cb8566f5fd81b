// What one DIMM's SPD asks for under one profile. Under the user's profile that is the same as under the standard one.
#pragma once

#include "pei/memory_init/spd/spd.h"
#include "pei/memory_init/spd/spd_times.h"

namespace vey::mem {

constexpr bool IsXmp(MemoryProfile profile) { return profile == MemoryProfile::Xmp1 || profile == MemoryProfile::Xmp2; }

class DimmProfile {
 public:
  DimmProfile(const MemInitContext& context, ChannelDimm slot, MemoryProfile profile)
      : spd_(context, slot.Channel, slot.Dimm),
        dimm_(context.Dimm(slot.Channel, slot.Dimm)),
        timebase_(context.Channel(slot.Channel).Timebases[slot.Dimm][profile]),
        profile_(profile) {}

  // One that the SPD does not define, or divides by zero, is 0.
  Timebase ReadTimebase() const;

  // In fs, by the timebase that the outputs hold; 0 where the SPD has no such time.
  u64 Time(const SpdTimes& times) const;

  // Bit n stands for a CAS latency of n.
  u64 SupportedCls() const;

  u32 VddMv() const;

 private:
  const SpdTime& Choose(const SpdTimes& times) const;
  u16 ProfileOffset() const;

  Spd spd_;
  const DimmOutput& dimm_;
  Timebase timebase_;
  MemoryProfile profile_;
};

}  // namespace vey::mem
