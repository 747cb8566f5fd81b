/*
 * Checks the early PCI scan that looks for display cards, reads their option ROMs and routes VGA.
 * Each test builds a tree of simulated cards behind root or PEG ports, boots, and then looks at
 * the bridges' config space and the status HOB. The scan needs bus numbers and memory windows for
 * a while, so several tests also check that the bridges are given back unprogrammed.
 */
#include "sim/board/root_ports.h"
#include "tests/pei/system_agent/sa_bench.h"

namespace vey::test {
namespace {

using sim::RomImage;

const sim::CardDescription Switch{.Class = 0x0604};

// The space that the ROM asks for is set apart from its contents, so a case can pair a small image
// with a huge or tiny ROM.
sim::CardDescription DisplayWithRom(const std::vector<RomImage>& images, u32 romSpace = 64 * KiB) {
  return {.Bars = {256 * MiB}, .RomSpace = romSpace, .Rom = sim::BuildRom(images)};
}

sim::PciFunction& RootPort(SaBench& bench, int index) {
  return bench.Board.Get<sim::RootPorts>().Ports[index].Function;
}

// Bridge control is the upper half of this dword. In it 0x18 is VGA enable with 16-bit VGA decode,
// and 0x04 is ISA enable.
u32 BridgeControl(const sim::PciFunction& bridge) { return bridge.Config[0x3C] >> 16; }

// Bus numbers, memory window and the command register's memory enable bit must all be clear, or
// the bridge would go on claiming addresses from the scan.
void ExpectReleased(const sim::PciFunction& bridge) {
  EXPECT_EQ(bridge.Config[0x18], 0);
  EXPECT_EQ(bridge.Config[0x20], 0);
  EXPECT_EQ(bridge.Config[0x04] & 2, 0);
}

// The answer is true when the scan finds a legacy image but no x64 or byte code image up to the
// one marked last; an IA-32 image does not count. An image of zero blocks must not trap the walk,
// as it gives no step to the next one. Nine blocks of 512 bytes make 4608, more than the 4096 of
// that ROM, and such an image is not taken for a legacy one.
TEST(PciScan, TellsALegacyOnlyRom) {
  constexpr RomImage Legacy{}, LastLegacy{.Last = true};
  const auto efi = [](u16 machine) { return RomImage{.CodeType = RomImage::Efi, .Machine = machine, .Last = true}; };
  const struct {
    const char* Name;
    sim::CardDescription Card;
    bool LegacyOnly;
  } cases[] = {
      {"legacy", DisplayWithRom({LastLegacy}), true},
      {"x64", DisplayWithRom({Legacy, efi(0x8664)}), false},
      {"byte code", DisplayWithRom({Legacy, efi(0x0EBC)}), false},
      {"IA-32", DisplayWithRom({Legacy, efi(0x014C)}), true},
      {"x64 behind the last image", DisplayWithRom({LastLegacy, efi(0x8664)}), true},
      {"empty image", DisplayWithRom({{.Blocks = 0}}), true},
      {"image longer than the ROM", DisplayWithRom({{.Blocks = 9}}, 4 * KiB), false},
      {"larger than the window", DisplayWithRom({Legacy}, 64 * MiB), true},
      {"2 KB", DisplayWithRom({LastLegacy}, 2 * KiB), false},
      {"blank", DisplayWithRom({}), false},
  };
  for (const auto& [name, card, legacyOnly] : cases) {
    SCOPED_TRACE(name);
    SaBench bench(LoadBoard("mobile-ddr4"));
    bench.Policy<HostBridgePreMemConfig>().RomWindowLimit = 0xC0000000;
    const auto& display = bench.Board.Fit<sim::PciCard>(card, RootPort(bench, 2)).Function;
    bench.Run();
    EXPECT_EQ(bench.FindHob<SaStatusHob>()->LegacyOnlyDisplayRom, legacyOnly);
    // A zero here shows that the card's ROM is no longer mapped or decoded.
    EXPECT_EQ(display.Config[0x30], 0);
    ExpectReleased(RootPort(bench, 2));
  }
}

TEST(PciScan, RoutesVgaToADisplayBehindAPegSwitch) {
  SaBench bench(BoardWith({.Bifurcation = 2, .Cards = {sim::CardDescription{.Class = 0x0108}, Switch}}));
  auto& upstream = bench.Peg.Ports[1].Card->Function;
  // One downstream bridge stays empty and the display sits behind the other, so the scan has to go
  // on past a bridge with nothing behind it.
  const auto& emptyPort = bench.Board.Fit<sim::PciCard>(Switch, upstream, 1).Function;
  auto& downstream = bench.Board.Fit<sim::PciCard>(Switch, upstream, 8).Function;
  bench.Board.Fit<sim::PciCard>(DisplayWithRom({{.Last = true}}), downstream);
  bench.Policy<GraphicsPreMemConfig>().Flags.PrimaryDisplay = 1;
  bench.Policy<GraphicsPreMemConfig>().Flags.IgdMode = 2;
  bench.Run();

  EXPECT_EQ(BridgeControl(bench.Peg.Ports[1].Function), 0x18);
  EXPECT_EQ(BridgeControl(bench.Peg.Ports[0].Function), 0x04);
  EXPECT_TRUE(bench.FindHob<SaStatusHob>()->LegacyOnlyDisplayRom);
  EXPECT_FALSE(bench.Host.IsDeviceEnabled(4));
  EXPECT_EQ(bench.MmioSizeMb(), 1408);
  for (const auto& bridge : {bench.Peg.Ports[1].Function, upstream, emptyPort, downstream}) ExpectReleased(bridge);
}

// The PEG port gets VGA in just one case, when the policy makes it primary and there is no display
// behind a PCH port. Either condition alone is not enough.
TEST(PciScan, APegDisplayGetsVgaOnlyWhenNoOtherHasIt) {
  const struct {
    u32 Primary;
    bool PchDisplay;
    u32 Control;
  } cases[] = {{1, false, 0x18}, {0, false, 0}, {1, true, 0}};
  for (const auto [primary, pchDisplay, control] : cases) {
    SaBench bench;
    if (pchDisplay) bench.Board.Fit<sim::PciCard>(sim::GraphicsCard(), RootPort(bench, 0));
    bench.Policy<GraphicsPreMemConfig>().Flags.PrimaryDisplay = primary;
    bench.Run();
    EXPECT_EQ(BridgeControl(bench.Peg.Ports[0].Function), control);
    EXPECT_FALSE(bench.FindHob<SaStatusHob>()->LegacyOnlyDisplayRom);
  }
}

TEST(PciScan, NeverNumbersABusInThePchWindow) {
  SaBench bench(LoadBoard("mobile-ddr4"));
  sim::PciFunction* bridge = &RootPort(bench, 0);
  // Each switch goes behind the one before, so every level needs a bus number of its own and 90 of
  // them ask for more than there are.
  for (int depth = 0; depth < 90; ++depth) bridge = &bench.Board.Fit<sim::PciCard>(Switch, *bridge).Function;
  // Config space takes 1 MB a bus from 0xF8000000, so this range is bus 79 and the next one starts
  // at bus 80. Writes to bus 79 prove that the chain reached the limit; without them an empty
  // second list would mean nothing.
  const auto& lastBus = bench.WatchWrites(sim::Space::Memory, 0xFCF00000, MiB);
  const auto& beyond = bench.WatchWrites(sim::Space::Memory, 0xFD000000, 8 * MiB);
  bench.Run();
  EXPECT_FALSE(lastBus.empty());
  EXPECT_TRUE(beyond.empty());
}

TEST(PciScan, SurvivesAHostileCard) {
  sim::BoardFile file = LoadBoard();
  file.Hardware.Faults = {"hostile-card"};
  SaBench bench(file);
  bench.Policy<GraphicsPreMemConfig>().Flags.PrimaryDisplay = 1;
  // Mode 2 turns on the preset search, so the card meets that code as well as the scan.
  bench.SetPegSetting(SaPcieConfig::PortEqMode[0], 2);
  EXPECT_THAT(bench.Run().PostCodes(), testing::Contains(0xA7F));
  EXPECT_EQ(bench.MmioSizeMb(), 2176);
  EXPECT_TRUE(bench.FindHob<SaStatusHob>()->LegacyOnlyDisplayRom);
}

}  // namespace
}  // namespace vey::test
