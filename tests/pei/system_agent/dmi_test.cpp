/*
 * Checks how silicon init sets up the DMI link by changing the policy or the defaults of simulated
 * registers, booting, and reading back both ends of the link. Register defaults and policy have to
 * be in place before the run, since the boot acts on them. The last two tests boot one bench
 * several times, so there a later boot must also cope with what the earlier one left.
 */
#include "sim/board/dmi.h"

#include "tests/pei/system_agent/sa_bench.h"

namespace vey::test {
namespace {

// The lowest limit wins, and a policy of 0 sets none. Bit 22 of the first fuse register holds the
// link at speed 1, and bit 15 of the second at speed 2. The setting has one bit per speed, bit 27
// + speed: speed 3 gives 1 << 30, or 0x40000000.
TEST(Dmi, TrainsAtTheHighestSpeedThatAllAllow) {
  const struct {
    u32 PchMax, PolicyMax, FusesA, FusesB, Speed, SpeedSetting;
  } cases[] = {
      {3, 0, 0, 0, 3, 0x40000000},       {2, 0, 0, 0, 2, 0x20000000},       {3, 1, 0, 0, 1, 0x10000000},
      {3, 3, 1 << 22, 0, 1, 0x10000000}, {3, 0, 0, 1 << 15, 2, 0x20000000},
  };
  for (const auto [pchMax, policyMax, fusesA, fusesB, speed, speedSetting] : cases) {
    SaBench bench;
    auto& dmi = bench.Board.Get<sim::Dmi>();
    dmi.PchEnd.Define(0x21A4, {.Default = pchMax});
    bench.Host.Config.Define(0xE4, {.Default = fusesA});
    bench.Host.Config.Define(0xE8, {.Default = fusesB});
    bench.Policy<SaPcieConfig>().Flags.DmiMaxSpeed = policyMax;
    bench.Run();
    EXPECT_EQ(dmi.Speed(), speed);
    EXPECT_EQ(dmi.ProcessorEnd[0xC28], speedSetting);
    // The equalization register is filled only for speed 3; at lower speeds it stays zero.
    EXPECT_EQ(dmi.ProcessorEnd[0xDA0], speed == 3 ? 0x27042704 : 0);
  }
}

TEST(Dmi, StaticEqualizationFollowsLaneReversal) {
  SaBench bench;
  auto& dmi = bench.Board.Get<sim::Dmi>();
  dmi.ProcessorEnd.Define(0xD0C, {.Default = 1 << 20});
  SaPcieConfig& policy = bench.Policy<SaPcieConfig>();
  policy.Flags.DmiEqMode = 2;
  policy.DmiPresets = {.Root = {12, 1, 2, 3}, .Endpoint = {0, 5, 9, 10}, .Hint = {7, 6, 0, 1}};
  bench.Run();

  // Each half holds one lane's root preset, endpoint preset and hint. Values out of range give way
  // to defaults: root 12 becomes 4 and hint 7 becomes 2, so lane 0 reads 0x2004, and endpoint 10
  // becomes 7, so lane 3 reads 0x1703.
  EXPECT_EQ(dmi.ProcessorEnd[0xDA0], 0x65012004);
  EXPECT_EQ(dmi.ProcessorEnd[0xDA4], 0x17030902);
  // With the lanes reversed, lane 0 gets the endpoint preset of register lane 3, and so on: 0, 5,
  // 9, 7 arrives as 7, 9, 5, 0.
  for (const auto [lane, preset] : {std::pair{0, 7}, {1, 9}, {2, 5}, {3, 0}}) {
    EXPECT_EQ(dmi.Coefficients.PresetOf(lane), preset);
  }
  EXPECT_TRUE(sim::BitSet(dmi.ProcessorEnd[0x98], 17));
  EXPECT_EQ(dmi.ProcessorEnd[0xDD8], 0x8003);
}

TEST(Dmi, TheControlAt0xA8FollowsTheKindAt0xA4) {
  // Both kinds start from 0xFF, so the result shows that kind 1 clears bits 7:6 and kind 2 leaves
  // the register alone.
  for (const auto [kind, control] : {std::pair{1u, 0x3Fu}, {2u, 0xFFu}}) {
    SaBench bench;
    auto& dmi = bench.Board.Get<sim::Dmi>();
    dmi.ProcessorEnd.Define(0xA4, {.Default = kind});
    dmi.ProcessorEnd.Define(0xA8, {.Default = 0xFF});
    bench.Run();
    EXPECT_EQ(dmi.ProcessorEnd[0xA8], control) << kind;
  }
}

TEST(Dmi, TheClassOfADisabledChannelGoesToVc0) {
  // The low byte holds the class bits, and each class belongs to one channel at a time. Without
  // Vc1 its bit 0x02 moves to the first control, giving 0x03; without Vcm 0x80 follows, giving
  // 0x83.
  const struct {
    u32 Vc1, Vcm;
    std::array<u32, 3> Controls;
  } cases[] = {
      {1, 1, {0x80000001, 0x81000002, 0x87000080}},
      {0, 1, {0x80000003, 0, 0x87000080}},
      {0, 0, {0x80000083, 0, 0}},
  };
  SaBench bench(LoadBoard("mobile-ddr4"));
  const auto& dmi = bench.Board.Get<sim::Dmi>();
  for (const auto& [vc1, vcm, controls] : cases) {
    bench.Policy<SaPcieConfig>().Flags.DmiVc1 = vc1;
    bench.Policy<SaPcieConfig>().Flags.DmiVcm = vcm;
    bench.Run();
    EXPECT_EQ((std::array{dmi.ProcessorEnd[0x14], dmi.ProcessorEnd[0x20], dmi.ProcessorEnd[0x38]}), controls);
    EXPECT_EQ((std::array{dmi.PchEnd[0x2014], dmi.PchEnd[0x2020], dmi.PchEnd[0x2040]}), controls);
  }
}

TEST(Dmi, AStuckLinkCostsABoundedTime) {
  SaBench bench;
  bench.Policy<SaPcieConfig>().Flags.DmiEqMode = 3;
  // The same bench boots with a sound and then a stuck link, so the difference of the two
  // durations leaves only the time spent on waits that run out.
  const sim::BootResult sound = bench.Run();
  bench.Board.Get<sim::Dmi>().Stuck = true;
  const sim::BootResult stuck = bench.Run();
  // Two retrainings, equalization, and two channels at two ends; the clock may overshoot a wait by an eighth.
  const u64 extraMs = ((stuck.EndNs - stuck.StartNs) - (sound.EndNs - sound.StartNs)) / 1'000'000;
  EXPECT_THAT(extraMs, testing::AllOf(testing::Ge(680), testing::Le(790)));
}

}  // namespace
}  // namespace vey::test
