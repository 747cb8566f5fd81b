/*
 * Checks how silicon init brings up the PEG ports: which functions, lanes and bundles stay on, how
 * links train, and what is done when they fail. Most tests describe the slots, boot, and compare
 * the simulated port and lane registers with worked-out values. Some hook a post code to change
 * registers or harm the link in the middle of the boot, which cannot be done from outside the run.
 */
#include "sim/board/sideband.h"
#include "tests/pei/system_agent/sa_bench.h"

namespace vey::test {
namespace {

using sim::GraphicsCard;

// A bundle is two lanes with registers 32 bytes apart. Bit n of the result stands for bundle n, so
// 0xFE means every bundle but the first.
u32 BundlesWithBit(const SaBench& bench, u32 offset, unsigned bit) {
  u32 bundles = 0;
  for (u32 bundle = 0; bundle < 8; ++bundle) {
    bundles |= sim::BitSet(bench.Peg.LaneRegisters[offset + 32 * bundle], bit) << bundle;
  }
  return bundles;
}

u32 BundlesOff(const SaBench& bench) { return BundlesWithBit(bench, 0x91C, 31); }

// An x12 card needs six bundles, which leaves 0xC0 off. Reversal moves a card to the top lanes, so
// x4 keeps bundles 6 and 7 and turns off 0x3F. In the last case the x8 card takes bundles 4 to 7,
// and the x2 card starts at physical lane 3 and uses lanes 3 and 2, which is bundle 1; bundles 0,
// 2 and 3 make 0x0D. WithoutLink has a bit for each port number up to 7, also for those that do
// not exist.
TEST(Peg, PowersOnlyWhatIsInUse) {
  const auto card = [](u8 width) { return GraphicsCard(3, width); };
  const struct {
    const char* Name;
    sim::PegDescription Peg;
    u32 PortsEnabled;  // DEVEN bits 3:1, so function 0 is the highest
    u32 BundlesOff;
    u8 WithoutLink;
    u32 MchSetting;
  } cases[] = {
      {"x16", {.Cards = {card(16)}}, 0b100, 0x00, 0xFE, 0},
      {"x1", {.Cards = {card(1)}}, 0b100, 0xFE, 0xFE, 0},
      {"x12", {.Cards = {card(12)}}, 0b100, 0xC0, 0xFE, 0},
      {"x4, reversed", {.Reversed = true, .Cards = {card(4)}}, 0b100, 0x3F, 0xFE, 0},
      {"no cards", {.Bifurcation = 0}, 0b000, 0xFF, 0xFF, 0},
      {"function 0 stays for function 1", {.Bifurcation = 2, .Cards = {{{}, card(8)}}}, 0b110, 0x0F, 0xFD, 0x758},
      {"middle slot empty", {0, true, {{card(8), {}, card(2)}}}, 0b101, 0x0D, 0xFA, 0x6D6},
  };
  for (const auto& [name, peg, enabled, bundlesOff, withoutLink, mchSetting] : cases) {
    SCOPED_TRACE(name);
    SaBench bench(BoardWith(peg));
    bench.Run();
    EXPECT_EQ(sim::Bits(bench.DeviceEnable(), 3, 1), enabled);
    EXPECT_EQ(BundlesOff(bench), bundlesOff);
    EXPECT_EQ(bench.FindHob<PegEqualizationHob>()->PortsWithoutLink, withoutLink);
    EXPECT_EQ(bench.Host.MchBar[0x7410], mchSetting);
    EXPECT_EQ(bench.Host.MchBar[0x5DA8], enabled == 0 ? 8 : 0);
    for (const sim::Peg::Port& port : bench.Peg.Ports) EXPECT_EQ(port.Speed, port.Card != nullptr ? 3 : 0);
  }
}

TEST(Peg, KeepsACardBehindAMissingFunction) {
  SaBench bench(BoardWith({.Bifurcation = 0, .Cards = {{GraphicsCard(), {}, GraphicsCard()}}}));
  // Bit 2 of the device enable register is function 1. The bring-up must step over the gap and
  // still reach function 2, whose slot gives the card four lanes.
  bench.Host.FuseOffDevice(2);
  bench.Run();
  EXPECT_EQ(sim::Bits(bench.DeviceEnable(), 3, 1), 0b101);
  EXPECT_EQ(bench.Peg.Ports[2].Width, 4);
}

// The lowest limit wins. A speed limit of 0 sets none, width code 3 means x4, and code 7 leaves
// the full width. In the third case the policy allows speed 3, but fuse bit 20 holds the link at
// 2.
TEST(Peg, ObeysTheLimitsOfPolicyFusesAndCard) {
  const struct {
    u32 Enable, SpeedLimit, WidthCode, Fuses;
    u8 CardSpeed, Speed, Width;
  } cases[] = {
      {1, 2, 0, 0, 3, 2, 16}, {1, 0, 3, 0, 3, 3, 4}, {1, 3, 7, 1 << 20, 3, 2, 16},
      {1, 0, 0, 0, 1, 1, 16}, {0, 0, 0, 0, 3, 0, 0},
  };
  for (const auto [enable, speedLimit, widthCode, fuses, cardSpeed, speed, width] : cases) {
    SaBench bench(BoardWith({.Cards = {GraphicsCard(cardSpeed)}}));
    bench.SetPegPort(SaPcieConfig::PortEnable[0], enable);
    bench.SetPegPort(SaPcieConfig::PortMaxSpeed[0], speedLimit);
    bench.SetPegSetting(SaPcieConfig::PortWidthLimit[0], widthCode);
    bench.Host.Config.Define(0xE8, {.Default = fuses});
    bench.Run();
    EXPECT_EQ(bench.Peg.Ports[0].Speed, speed);
    EXPECT_EQ(bench.Peg.Ports[0].Width, width);
  }
}

// Presets go by physical lane, and one that is out of range is replaced: endpoint preset 10 on
// lane 10 becomes 7.
TEST(Peg, StaticEqualizationGivesEachPhysicalLaneItsPreset) {
  SaBench bench(BoardWith({2, true, {GraphicsCard(), GraphicsCard()}}));
  bench.SetPegSetting(SaPcieConfig::PortEqMode[1], 3);
  auto& presets = bench.Policy<SaPcieConfig>().PegPresets;
  presets.Endpoint = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0, 1, 2, 3, 4};
  presets.Root[7] = 10;
  bench.Run();
  EXPECT_THAT(bench.Peg.PresetInUse, testing::ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 7, 0, 1, 2, 3, 4));
  // With reversal the low half belongs to physical lane 7 and the high half to lane 6, as their
  // endpoint presets 7 and 6 show. The root preset 10 of lane 7 is out of range and becomes 8.
  EXPECT_EQ(bench.Peg.Ports[1].Function.Config[0xDA0], 0x26082708);  // physical lanes 6 and 7
}

TEST(Peg, SetsUpTheAnalogFrontEnds) {
  SaBench bench;
  bench.Policy<SaPcieConfig>().PegAnalog = {1, 2, 15, 16, 5};
  const auto& hidden = bench.WatchWrites(sim::Space::Msr, 0x791, 1);
  bench.Run();
  EXPECT_EQ(bench.Peg.LaneRegisters[0x910 + 2 * 32], 0x60000BC0);
  EXPECT_EQ(bench.Peg.LaneRegisters[0x910 + 4 * 32], 0x60000800);
  EXPECT_EQ(bench.Peg.LaneRegisters[0x808 + 15 * 16], 0x3000);
  // This has to be an assertion that stops the test, since the lines below index into the list.
  ASSERT_EQ(hidden.size(), 3 * (2 + 8));
  EXPECT_EQ(hidden[1].Value, 0x00000A20'02010000);
  EXPECT_EQ(hidden.back().Value, 0x000002E4'0004000A);
}

TEST(Peg, SelectsTheLaneThatThePolicyNames) {
  SaBench bench(BoardWith({.Bifurcation = 2, .Cards = {GraphicsCard(3, 8), GraphicsCard(3, 8)}}));
  auto& flags = bench.Policy<SaPcieConfig>().Flags;
  flags.PegLaneSelect = 1;
  flags.PegSelectedLane = 5;
  flags.PegLaneSelect444 = 1;
  flags.PegClearHsioBit = 1;
  sim::RegisterFile& phy = bench.Board.Get<sim::Sideband>().Port(0xE9);
  // The registers get known values during the boot, before the lane is selected, to show that only
  // the intended bits change. In 0x444 the lane goes into bits 11:8 and 0x20F becomes 0x50F; in
  // the PHY register bit 10 is cleared and 0x0700 becomes 0x0300.
  bench.Board.OnPostCode = [&](u16 code) {
    if (code != 0x0A00) return;
    phy[0x8108] = 0x00AA0700;
    for (sim::Peg::Port& port : bench.Peg.Ports) port.Function.Config[0x444] = 0x0000020F;
  };
  bench.Run();

  EXPECT_EQ(sim::Bits(bench.Peg.LaneRegisters[0xD0C], 19, 16), 5);
  for (u32 lane = 0; lane < 16; ++lane) {
    EXPECT_EQ(sim::BitSet(bench.Peg.LaneRegisters[0xA00 + 16 * lane], 9), lane != 5) << lane;
  }
  EXPECT_EQ(bench.Peg.Ports[0].Function.Config[0x444], 0x50F);
  EXPECT_EQ(bench.Peg.Ports[1].Function.Config[0x444], 0x50F);
  EXPECT_EQ(phy[0x8108], 0x00AA0300);
  EXPECT_EQ(bench.Peg.Ports[0].Width, 8);
}

TEST(Peg, RetriesALinkThatDoesNotComeUp) {
  for (const u16 graphicsId : {0x5912, 0x191B}) {
    sim::BoardFile file = LoadBoard();
    file.Hardware.Processor.GraphicsId = graphicsId;
    SaBench bench(file);
    sim::Peg::Port& port = bench.Peg.Ports[0];
    // The link cannot train until bit 9 is set, so the first attempt has to fail, and speed 3
    // below proves that a retry set it.
    port.CanTrain = [&] { return sim::BitSet(port.Function.Config[0x25C], 9); };
    bench.Run();
    EXPECT_EQ(port.Speed, 3);
    // Taking the override away did not help, so it is back.
    EXPECT_EQ(BundlesWithBit(bench, 0xE04, 17), graphicsId == 0x191B ? 0xFF : 0);
  }
}

TEST(Peg, ResetsACardThatComesUpTooNarrow) {
  SaBench bench;
  bench.Board.OnPostCode = [&](u16 code) {
    // The harm comes in the middle of the boot and lasts until a reset, so exactly one pulse has
    // to bring back all 16 lanes.
    if (code == 0x0A30) bench.Peg.Harm(bench.Peg.Ports[0], sim::Peg::Damage::WidthUntilReset);
  };
  bench.Run();
  EXPECT_EQ(bench.Peg.ResetPulses, 1);
  EXPECT_EQ(bench.Peg.Ports[0].Width, 16);
}

TEST(Peg, AResumeDoesNotWaitForEmptySlots) {
  SaBench bench(BoardWith({.Bifurcation = 2, .Cards = {GraphicsCard()}}));
  int polls = 0;
  // The address is offset 0x11A in the config space of bus 0, device 1, function 1, which is the
  // port of the empty slot: 0xF8000000 + 0x8000 + 0x1000 + 0x11A.
  bench.Board.Observers.emplace_back([&](const sim::Cycle& cycle) { polls += cycle.Address == 0xF800911A; });
  bench.Run();
  // The exchange also sets the counter back to zero, so the next check counts the resume alone.
  EXPECT_GE(std::exchange(polls, 0), 100);
  bench.Run(sim::PowerEvent::S3);
  EXPECT_LT(polls, 5);
}

}  // namespace
}  // namespace vey::test
