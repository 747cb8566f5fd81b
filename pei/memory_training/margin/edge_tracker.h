// The search for one edge of a passing window. It starts at an estimate and widens two fronts from there: outwards
// until two offsets in a row have failed, and inwards until two in a row have passed.
#pragma once

#include <array>

#include "base/types.h"

namespace vey::mem {

// The range of offsets tested so far, as distances from the trained value, and the one to test now.
struct Fronts {
  u8 Inner = 0;
  u8 Outer = 0;
  u8 Current = 0;

  static constexpr Fronts At(u8 start) { return {start, start, start}; }
  constexpr void MoveInward() { Current = --Inner; }
  constexpr void MoveOutward() { Current = ++Outer; }
};

class EdgeTracker {
 public:
  EdgeTracker() = default;
  explicit EdgeTracker(u8 limit) : limit_(limit) {}

  // Takes the error count of a test at the current offset.
  void Observe(const Fronts& fronts, u32 errors);

  // Moves the front that this edge needs next. Several edges that share fronts must choose for themselves.
  void Advance(Fronts& fronts) const;

  bool InnerDone() const { return innerDone_; }
  bool Done() const { return innerDone_ && outerDone_; }

  u8 LastPass() const { return lastPass_; }
  u32 InterpolatedEdge() const;

 private:
  void ObserveOuter(u8 offset, i8 distance, u8 logErrors);
  void ObserveInnerPass(u8 offset, i8 distance);
  void ObserveInnerFailure(const Fronts& fronts, i8 distance, u8 logErrors);
  void ObserveEnds(u8 offset);

  u8 limit_ = 0;
  u8 lastPass_ = 127;
  u32 history_ = 0;  // log-scaled error counts from one step inside lastPass_ to two steps beyond it
  bool passed_ = false;
  bool innerDone_ = false;
  bool outerDone_ = false;
};

// In tenths of a step, from the last passing offset and the log-scaled error counts one and two steps beyond it.
u32 InterpolateMarginEdge(u8 lastPass, u8 oneBeyond, u8 twoBeyond);

}  // namespace vey::mem
