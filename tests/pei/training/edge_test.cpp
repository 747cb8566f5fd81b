/*
 * Tests the edge search and the pass window on made-up results, without a board. Search plays the
 * caller: it tests an offset, hands the error count to the tracker, asks whether it is done and
 * only then advances to the next offset. The edge tests repeat each pattern from several starting
 * points, since the estimate may change the path but not the rules for the result.
 */
#include <functional>

#include <gtest/gtest.h>

#include "pei/memory_training/margin/edge_tracker.h"
#include "pei/memory_training/margin/pass_window.h"

namespace vey::mem {
namespace {

EdgeTracker Search(u8 start, u8 limit, const std::function<u32(u8)>& errorsAt) {
  EdgeTracker edge(limit);
  Fronts fronts = Fronts::At(start);
  // There are limit + 1 offsets from 0 to limit, so a search still running after that many tests
  // must have repeated one.
  for (int tests = 0; tests <= limit; ++tests) {
    EXPECT_LE(fronts.Current, limit);
    edge.Observe(fronts, errorsAt(fronts.Current));
    if (edge.Done()) return edge;
    edge.Advance(fronts);
  }
  ADD_FAILURE() << "tested an offset twice";
  return edge;
}

TEST(EdgeTracker, FindsTheEdgeFromAnyEstimate) {
  constexpr u8 Limit = 31;
  for (u8 lastPass = 0; lastPass <= Limit; ++lastPass) {
    for (u8 start = 0; start <= Limit; ++start) {
      const EdgeTracker edge = Search(start, Limit, [&](u8 offset) { return offset > lastPass ? 1000 : 0; });
      ASSERT_EQ(edge.LastPass(), lastPass) << "from " << +start;
    }
  }
}

TEST(EdgeTracker, EndsWithinItsLimitWhateverPasses) {
  constexpr u8 Limit = 6;
  // The bits of the number say which of the offsets 0 to 6 fail, so the loop covers all 128
  // patterns, gaps included.
  for (u32 failing = 0; failing < BitAt(Limit + 1); ++failing) {
    for (u8 start = 0; start <= Limit; ++start) {
      const EdgeTracker edge = Search(start, Limit, [&](u8 offset) { return HasBit(failing, offset); });
      // Zero is also the answer when nothing passes, so it is accepted even where offset 0 fails.
      ASSERT_TRUE(edge.LastPass() == 0 || !HasBit(failing, edge.LastPass())) << failing << " from " << +start;
    }
  }
}

TEST(EdgeTracker, InterpolatesBetweenTheErrorCounts) {
  // Tenths of an offset. In the third case the logarithm is 3 at offset 6 and 12 at offset 7, so
  // the level of 7 is crossed at 6 + 4 / 9, which gives 64.
  const struct {
    std::array<u32, 9> Errors;
    u32 Tenths;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0, 0}, 80},        // never fails: the limit itself
      {{9, 9, 9, 9, 9, 9, 9, 9, 9}, 10},        // always fails
      {{0, 0, 0, 0, 0, 0, 2, 12, 99}, 64},      // logarithms 3 and 12 cross the level of 7
      {{0, 0, 0, 0, 0, 0, 1, 3, 99}, 75},       // 1 and 5 stay below it
      {{0, 0, 0, 0, 0, 0, 64, 512, 999}, 53},   // 20 and 30 are both above it
      {{0, 0, 0, 0, 0, 0, 512, 512, 999}, 60},  // no growth
  };
  for (const auto& [errors, tenths] : cases) {
    for (const u8 start : {0, 5, 6}) {
      EXPECT_EQ(Search(start, 8, [&](u8 offset) { return errors[offset]; }).InterpolatedEdge(), tenths) << +start;
    }
  }
}

TEST(PassWindow, KeepsTheFirstOfTheLongestRuns) {
  // In the second case two runs of three tie, and the first wins. Centres round down: -5 to -2
  // gives -4 and 4 to 5 gives 4. Runs of a single point count as no window, and OrNowhere turns
  // them into zeros.
  const struct {
    std::string_view Passes;  // from offset -5
    i32 Start, End, Center;
  } cases[] = {
      {"xx..xxxx...", -1, 2, 0}, {".xxx..xxx..", -4, -2, -3}, {"xxxx.......", -5, -2, -4},
      {"x..x.....x.", 0, 0, 0},  {"...........", 0, 0, 0},    {".........xx", 4, 5, 4},
  };
  for (const auto& [passes, start, end, center] : cases) {
    PassWindow<> window;
    for (i32 offset = -5; const char point : passes) window.Record(offset++, point == 'x');
    window = window.OrNowhere();
    EXPECT_EQ(std::tuple(window.Start(), window.End(), window.Center()), std::tuple(start, end, center)) << passes;
  }
}

}  // namespace
}  // namespace vey::mem
