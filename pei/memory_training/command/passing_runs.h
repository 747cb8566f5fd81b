// Finds the widest run of passing points in a sweep of the clock's phase.
#pragma once

#include "base/types.h"

namespace vey::mem {

// Both ends are points that passed.
struct Run {
  i32 Start;
  i32 End;

  i32 Width() const { return End - Start; }
  i32 Centre() const { return (Start + End) / 2; }
};

class PassingRuns {
 public:
  PassingRuns() = default;

  // Begins with the sweep's first point.
  PassingRuns(i32 origin, i32 step, bool passed)
      : origin_(origin), step_(step), originPassed_(passed), firstRunEnd_(passed ? origin : origin - step) {
    current_ = best_ = {firstRunEnd_, firstRunEnd_};
  }

  void AddPass(i32 point) {
    if (firstRunEnd_ == point - step_) firstRunEnd_ = point;
    if (current_.End != point - step_) current_.Start = point;
    EndCurrentRunAt(point);
  }

  // The phase is a circle: after a pass at its end, the run goes on into the one that began at the origin.
  void WrapAround() {
    if (originPassed_) EndCurrentRunAt(current_.End + step_ + firstRunEnd_ - origin_);
  }

  bool AllPassed() const { return firstRunEnd_ == current_.End; }

  // Of equal runs, the first. Its width is 0 when no two neighbours passed.
  Run Best() const { return best_; }

 private:
  void EndCurrentRunAt(i32 end) {
    current_.End = end;
    if (current_.Width() > best_.Width()) best_ = current_;
  }

  i32 origin_ = 0;
  i32 step_ = 0;
  bool originPassed_ = false;
  i32 firstRunEnd_ = 0;
  Run current_{};
  Run best_{};
};

}  // namespace vey::mem
