// Values that go up in steps with the data rate.
#pragma once

#include <span>

#include "base/types.h"

namespace vey::mem {

struct RateStep {
  u16 UpTo;  // MT/s
  u16 Value;
};
inline constexpr u16 AnyRate = 0xFFFF;

// The value of the first step that covers the rate; the last one covers all.
constexpr u32 ValueForRate(std::span<const RateStep> steps, u32 dataRate) {
  for (const RateStep& step : steps) {
    if (dataRate <= step.UpTo) return step.Value;
  }
  return steps.back().Value;
}

}  // namespace vey::mem
