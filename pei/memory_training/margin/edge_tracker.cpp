/*
 * Narrows down the offset at which errors begin. The caller tests the current offset, hands its
 * error count to Observe, and lets Advance pick the next offset until Done. Observe sorts each
 * result by front and by distance from lastPass_, which also places the count in the history. The
 * edge is then interpolated from the two counts beyond the last pass.
 */
#include "pei/memory_training/margin/edge_tracker.h"

#include "base/field.h"
#include "pei/memory_init/bit_math.h"
#include "pei/memory_training/margin/results.h"

namespace vey::mem {
namespace {

// The edge is where the log-scaled count reaches this: four errors.
constexpr u32 EdgeLevel = 7;

// The bytes of the history.
constexpr Field<7, 0> OneInside{};
constexpr Field<15, 8> AtLastPass{};
constexpr Field<23, 16> OneBeyond{};
constexpr Field<31, 24> TwoBeyond{};

}  // namespace

void EdgeTracker::Observe(const Fronts& fronts, u32 errors) {
  const i8 distance = static_cast<i8>(fronts.Current - lastPass_);
  const u8 logErrors = ErrorCountToLogScale(errors);
  passed_ = errors == 0;
  if (fronts.Current == fronts.Outer) {
    ObserveOuter(fronts.Current, distance, logErrors);
  } else if (!passed_) {
    ObserveInnerFailure(fronts, distance, logErrors);
  } else if (innerDone_) {
    return;  // a shared front has come inward for another byte's sake
  } else {
    ObserveInnerPass(fronts.Current, distance);
  }
  ObserveEnds(fronts.Current);
}

void EdgeTracker::ObserveOuter(u8 offset, i8 distance, u8 logErrors) {
  // An offset two steps out ends the outer search even if it passes, so a lone pass behind a
  // failure does not extend the window.
  if (distance >= 2) {
    history_ = With(history_, TwoBeyond(logErrors));
    outerDone_ = true;
  } else if (!passed_) {
    history_ = With(history_, OneBeyond(logErrors));
    outerDone_ = false;
  } else {
    if (distance == 1) {
      // The last pass moves out one step, so each count drops one byte: the old AtLastPass becomes
      // OneInside.
      history_ = With(history_ >> BitsPerByte, AtLastPass(0));
      innerDone_ = true;
    }
    lastPass_ = offset;
  }
}

void EdgeTracker::ObserveInnerPass(u8 offset, i8 distance) {
  if (distance == -1) {
    history_ = With(history_, OneInside(0));
    innerDone_ = true;
  } else {
    lastPass_ = offset;
  }
}

void EdgeTracker::ObserveInnerFailure(const Fronts& fronts, i8 distance, u8 logErrors) {
  if (distance <= 0) {
    // The last pass moves inside this offset, and the history with it.
    constexpr FieldArray<7, 0> Slot{};
    // At distance 0 the count enters byte 1 and shifts up 8 bits; at -1 it enters byte 0 and
    // shifts 16. Both land in OneBeyond.
    history_ = With(history_, Slot[static_cast<u8>(distance + 1) % sizeof(history_)](logErrors));
    history_ = ShiftSigned(history_, static_cast<i8>(BitsPerByte * (1 - distance)));
    lastPass_ = fronts.Current - 1;
    innerDone_ = false;
  } else {
    history_ = With(history_, OneBeyond(logErrors) | TwoBeyond(0));
  }
  outerDone_ = true;
}

void EdgeTracker::ObserveEnds(u8 offset) {
  if (offset == limit_) outerDone_ = true;
  // Counts so high that the edge comes out at the limit itself.
  if (passed_ && lastPass_ == limit_ && innerDone_) history_ = With(history_, OneBeyond(0xFE) | TwoBeyond(0xFF));
  // One more move inward from 0 would wrap the u8 front to 255.
  if (offset != 0) return;
  innerDone_ = true;
  if (passed_) return;
  outerDone_ = true;
  lastPass_ = 0;
  history_ = With(history_, OneBeyond(EdgeLevel) | TwoBeyond(EdgeLevel));
}

void EdgeTracker::Advance(Fronts& fronts) const {
  // From a pass at 20 and a failure at 21, 19 comes next; if that passes, 22 does.
  const bool outward = passed_ ? !outerDone_ : innerDone_;
  outward ? fronts.MoveOutward() : fronts.MoveInward();
}

u32 EdgeTracker::InterpolatedEdge() const {
  return InterpolateMarginEdge(lastPass_, OneBeyond.Get(history_), TwoBeyond.Get(history_));
}

u32 InterpolateMarginEdge(u8 lastPass, u8 oneBeyond, u8 twoBeyond) {
  constexpr u32 Step = TenthsPerStep;
  if (twoBeyond <= oneBeyond) return (lastPass + 1) * Step;
  const u32 growth = twoBeyond - oneBeyond;
  // With a last pass of 21, counts 2 and 5 give 230 + 20/3 = 236 tenths; 3 and 9 give 220 + 40/6 =
  // 226; 14 and 15 give 210 + 70/14 = 215.
  if (twoBeyond < EdgeLevel) return (lastPass + 2) * Step + std::min(Step * (EdgeLevel - twoBeyond) / growth, Step);
  if (oneBeyond <= EdgeLevel) return (lastPass + 1) * Step + Step * (EdgeLevel - oneBeyond) / growth;
  return lastPass * Step + Step * EdgeLevel / std::max<u32>(growth, oneBeyond);
}

}  // namespace vey::mem
