// The arithmetic between measuring and choosing.
#include <gmock/gmock.h>

#include "pei/memory_training/command/passing_runs.h"
#include "pei/memory_training/optimizer/best_point.h"
#include "pei/memory_training/optimizer/power_model.h"

namespace vey::mem {
namespace {

using testing::ElementsAre;

// The values of each measured point, in the order visited.
std::string Visit(const SettingGrid& grid) {
  // Points are separated by spaces and the settings within a point by commas, so a two-setting
  // grid reads "6,-1 5,0 ". The last comma of each point is overwritten with the space, which
  // needs at least one setting in a point that is not skipped.
  std::string visited;
  for (u8 index : Indexes<u8>(grid.PointCount())) {
    const GridPoint point = GridIndexToSettings(grid, index);
    if (point.Skipped) continue;
    for (const SettingValue setting : point.Settings()) visited += std::to_string(setting.Value) + ",";
    visited.back() = ' ';
  }
  return visited;
}

TEST(Grid, VisitsItsPointsInTheOrderAsked) {
  // A setting is given as its code, first value and number of values: -1 and 4 cover -1, 0, 1 and
  // 2. The 1 that follows is the number of settings in use.
  const auto one = [](GridOrder order) { return Visit({{{{OptDramDrive, -1, 4}}}, 1, order}); };
  // Two values from 5 and three from -1 make six points, with the first setting changing fastest.
  const auto two = [](GridOrder order) {
    return Visit({{{{OptTxEqualization, 5, 2}, {OptDriveOffsets, -1, 3}}}, 2, order});
  };
  EXPECT_EQ(one(GridFull), "-1 0 1 2 ");
  EXPECT_EQ(one(GridEvenPoints), "-1 1 ");
  // Only the first value changes, from -1 to -17, and the others keep their places.
  EXPECT_EQ(one(GridFirstOff), "-17 0 1 2 ");
  EXPECT_EQ(one(GridReverse), "2 1 0 -1 ");
  // A checkerboard takes the points whose two positions add up to an odd number: 6,-1 is at
  // positions 1 and 0, 5,0 at 0 and 1, 6,1 at 1 and 2. The even order below takes the other three,
  // so the two orders together cover the grid.
  EXPECT_EQ(two(GridCheckerOdd), "6,-1 5,0 6,1 ");
  EXPECT_EQ(two(GridCheckerEven), "5,-1 6,0 5,1 ");
}

TEST(Grid, SmoothsWithTheEdgesRepeated) {
  // In rows of two, the first point sees itself four times, 18 and 27 twice and 36 once: (36 + 36
  // + 54 + 36) / 9 = 18. With a centre weight of 0, one 9 drops out: 153 / 8 gives 19.
  std::array<u16, 4> plain = {9, 18, 27, 36};
  std::array<u16, 4> withoutCentre = plain;
  // The last row lacks its second point, and the value above it, 18, stands in. The first result
  // is then (36 + 36 + 54 + 18) / 9 = 16.
  std::array<u16, 3> shortLastRow = {9, 18, 27};
  SmoothGrid2D(plain, 2, 1);
  SmoothGrid2D(withoutCentre, 2, 0);
  SmoothGrid2D(shortLastRow, 2, 1);
  EXPECT_THAT(plain, ElementsAre(18, 21, 24, 27));
  EXPECT_THAT(withoutCentre, ElementsAre(19, 21, 23, 25));
  EXPECT_THAT(shortLastRow, ElementsAre(16, 17, 20));
}

TEST(Grid, FillsTheUnmeasuredPointsAndErodes) {
  // Zero marks a point that was not measured, and it becomes the mean of its direct neighbours:
  // the first is (30 + 60) / 2 = 45. Eroding then gives each point the least of itself and its
  // direct neighbours, taken from the filled grid. The fourth becomes 45, because the diagonal 30
  // does not count.
  std::array<u16, 6> points = {0, 30, 0, 60, 0, 90};  // filled: 45 30 60 / 60 60 90
  FillAndErodeGrid(points, 3);
  EXPECT_THAT(points, ElementsAre(30, 30, 30, 45, 30, 60));
}

// The first row sets the count, so there must be one and the others need the same length.
Scores ScoresOf(const std::vector<std::vector<u16>>& rows) {
  Scores scores{.Count = static_cast<u8>(rows[0].size())};
  for (usize row : Indexes(rows.size())) std::ranges::copy(rows[row], scores.Rows[row].begin());
  return scores;
}

// Rows are criteria and columns are points. The rows are combined as a product, which favours
// balance: 110 x 110 = 12100 beats 200 x 20 = 4000. Near the best lies between 96.5 % and 97 %, as
// 193 of 200 is passed over and 194 taken. A guard moves from the best point by up to its count,
// in the direction of its sign, while the score stays above 90 %: 91 is accepted, 90 is not.
TEST(BestPoint, FollowsTheRules) {
  using enum Preference;
  // The second number is the level at which a score is adequate, and reaching it is enough: 100
  // passes and 99 does not.
  constexpr Criterion Plain = {1, 100};
  // With the cap, a score above its level counts as the level. Both 300 and 100 then count as 100,
  // and the other row decides, 120 over 110.
  constexpr Criterion Capped = {1, 100, true};
  constexpr Criterion Power = {1, 0};
  // Four such rows push the products past 64 bits. Without the weights, 60000 three times and
  // 50000 give about 1.08e19, which would still fit an unsigned 64-bit number.
  constexpr Criterion Heavy = {200, 0};
  const struct {
    const char* What;
    std::vector<std::vector<u16>> Rows;
    PickRules Rules;
    u8 Expected;
  } cases[] = {
      {"the first of equals", {{100, 200, 200}}, {{Plain}}, 1},
      {"balance beats one strong row", {{200, 110, 20}, {20, 110, 200}}, {{Plain, Plain}}, 1},
      {"a window ignores a spike", {{0, 250, 0, 0, 120, 120, 120, 0}}, {.Criteria = {Plain}, .Window = 3}, 5},
      {"no gain above a cap", {{110, 120}, {300, 100}}, {{Plain, Capped}}, 1},
      {"the first adequate", {{90, 100, 200}}, {{Plain}, FirstAdequate}, 1},
      {"none adequate", {{70, 90, 80}}, {{Plain}, FirstAdequate}, 1},
      {"near the best", {{100, 193, 194, 200}}, {{Plain}, FirstNearBest}, 2},
      {"least power among the adequate", {{200, 100, 100, 99}, {50, 60, 60, 99}}, {{Plain, Power}, LeastPower, 1}, 1},
      {"a guard stops above 90 %", {{100, 95, 91, 90}}, {.Criteria = {Plain}, .Guard = 3}, 2},
      {"a guard stops at the grid's end", {{95, 100}}, {.Criteria = {Plain}, .Guard = -5}, 0},
      {"products beyond 64 bits",
       {{500, 60000}, {500, 60000}, {500, 60000}, {60000, 50000}},
       {{Heavy, Heavy, Heavy, Heavy}},
       1},
  };
  for (const auto& test : cases)
    EXPECT_EQ(PickBestPoint(ScoresOf(test.Rows), test.Rules).Index, test.Expected) << test.What;
}

TEST(BestPoint, ScoresPowerOnTheScaleOfTheMargins) {
  // Row 2 holds raw power, where less is better, so the scale is turned over: 400 scores 200 and
  // 800 scores 100. A power of 500 lies a quarter of the way along and lands near 175, at 176.
  Scores scores = ScoresOf({{100, 300, 200}, {100, 50, 50}, {400, 500, 800}});
  NormalizePowerScores(scores, 2);
  EXPECT_THAT(scores.Row(2), ElementsAre(200, 176, 100));
}

TEST(PowerModel, TakesTheNearestRowBelow) {
  using enum DdrTechnology;
  const auto found = [](u32 key) { return FindPowerModel(WritePowerModels, key).Key; };
  // No row matches 2133 exactly, so the one for 1867 with the same last part serves.
  EXPECT_EQ(found(PowerModelKey::Of(Ddr4, 2133, 120)), PowerModelKey::Of(Ddr4, 1867, 120));
  EXPECT_EQ(found(PowerModelKey::Of(Ddr3, 1600, 60)), PowerModelKey::Of(Ddr3, 1600, 0));
  // This key lies below the first DDR4 row. The answer must be that row and not the last one of
  // another technology, though it is above the key.
  EXPECT_EQ(found(PowerModelKey::Of(Ddr4, 1067, 240)), PowerModelKey::Of(Ddr4, 1333, 0));
}

// Coefficients are scaled by 100'000. The linear terms take the inputs as they are, 12 and -1,
// while the others take the distance from each input's centre, 12 - 10 = 2 and 1 - 5 = -4. That
// gives 2 x 2² = 8 and 3 x 2 x -4 = -24, so the sum is 995. The 7 is left out, because a cross
// term counts only with an earlier input.
TEST(PowerModel, SumsLinearQuadraticAndCrossTerms) {
  constexpr i32 One = 100'000;
  const PowerModel model{.Constant = 1000 * One,
                         .Inputs = {{{10, One, 2 * One, {0, 7 * One}}, {5, -One, 0, {3 * One}}}}};
  const u16 inputs[] = {12, 1};
  EXPECT_EQ(EvalPowerModel(model, inputs), 1000 + 12 + 2 * 4 - 1 + 3 * 2 * -4);
}

TEST(PassingRuns, JoinsTheRunAtTheEndToThatAtTheStart) {
  PassingRuns runs(0, 2, true);
  // Three runs in steps of 2: 2 to 10, 60 to 72 and 120 to 126. The middle one is the longest
  // until the ends are joined.
  for (i32 pi : {2, 4, 6, 8, 10, 60, 62, 64, 66, 68, 70, 72, 120, 122, 124, 126}) runs.AddPass(pi);
  EXPECT_EQ(runs.Best().Centre(), 66);
  runs.WrapAround();
  // On a circle of 128, the run from 2 to 10 continues the last one as 130 to 138. The joined run
  // from 120 to 138 is longer than the middle one, and its centre is 129.
  EXPECT_EQ(runs.Best().Centre(), 129);
}

}  // namespace
}  // namespace vey::mem
