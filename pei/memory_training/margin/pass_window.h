#pragma once

#include "pei/memory_training/margin/results.h"

namespace vey::mem {

// The longest run of passing points of a sweep; of equal runs, the first. Both ends stay at Nowhere until the sweep's
// first point, or two points in a row, have passed.
template <i32 Nowhere = 0>
class PassWindow {
 public:
  // The points come in ascending order.
  constexpr void Record(i32 point, bool passed) {
    if (passed && !inRun_) runStart_ = point;
    if (passed && (!begun_ || point - runStart_ > Width())) {
      start_ = runStart_;
      end_ = point;
    }
    inRun_ = passed;
    begun_ = true;
  }

  constexpr i32 Start() const { return start_; }
  constexpr i32 End() const { return end_; }
  constexpr i32 Width() const { return end_ - start_; }
  constexpr i32 Center() const { return start_ + Width() / 2; }

  // A single passing point does not count as a window.
  constexpr PassWindow OrNowhere() const { return Width() > 0 ? *this : PassWindow{}; }

  constexpr Margin DistancesFrom(i32 point) const { return {Tenths(start_ - point), Tenths(end_ - point)}; }

 private:
  static constexpr u32 Tenths(i32 steps) { return TenthsPerStep * (steps < 0 ? -steps : steps); }

  i32 start_ = Nowhere;
  i32 end_ = Nowhere;
  i32 runStart_ = Nowhere;
  bool inRun_ = false;
  bool begun_ = false;
};

}  // namespace vey::mem
