/*
 * Boots simulated boards through silicon init and checks what the system agent code leaves behind:
 * its POST codes, host bridge and graphics registers, HOBs and config blocks. A test shapes the
 * board first, then the policy, then calls Run, and reads the results afterwards. Policy and
 * settings belong to the bench, so where one bench serves several runs, each pass sets again what
 * its case depends on. The size of the MMIO hole recurs in many tests, because it shows whether a
 * device was found and counted.
 */
#include "pei/silicon_init/system_agent/system_agent.h"

#include "sim/board/cpu.h"
#include "sim/board/graphics.h"
#include "sim/board/root_ports.h"
#include "sim/board/spi.h"
#include "tests/pei/system_agent/sa_bench.h"

namespace vey::test {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Keeps the codes whose high byte is 0x0A, in the order they were sent: 0xA7F >> 8 is 0x0A and
// stays, 0xDD2B >> 8 is 0xDD and goes. The tests can therefore compare the whole sequence without
// knowing what other phases report.
std::vector<u16> SaPostCodes(const sim::BootResult& boot) {
  std::vector<u16> codes = boot.PostCodes();
  std::erase_if(codes, [](u16 code) { return code >> 8 != 0x0A; });
  return codes;
}

TEST(SystemAgent, RunsItsStepsAndOpensItsWindows) {
  SaBench bench;
  bench.Board.Get<sim::Cpu>().DefineMsr(0xCE, {.Default = u64{1} << 57});
  EXPECT_THAT(SaPostCodes(bench.Run()), ElementsAre(0xA00, 0xA06, 0xA08, 0xA0A, 0xA10, 0xA1F, 0xA20, 0xA30, 0xA40,
                                                    0xA42, 0xA44, 0xA50, 0xA52, 0xA7F));
  EXPECT_EQ(bench.Host.Config[0x48], 0xFED10001);
  EXPECT_EQ(bench.Host.Config[0x68], 0xFED18001);
  EXPECT_EQ(bench.Host.Config[0x40], 0xFED19001);
  EXPECT_EQ(bench.Host.MchBar[0x5420], 0xFED84001);
  EXPECT_EQ(bench.Host.MchBar[0x5408], 0xFED80001);
  EXPECT_EQ(bench.Host.MchBar[0x6008], 0x800000F8);
  EXPECT_EQ(bench.MmioSizeMb(), 1664);  // 272 MB each for the card and the IGD
}

TEST(SystemAgent, LeavesOutTheLinkStepsOnAMobileProcessor) {
  SaBench bench(LoadBoard("mobile-ddr4"));
  EXPECT_THAT(SaPostCodes(bench.Run()),
              ElementsAre(0xA00, 0xA06, 0xA08, 0xA0A, 0xA1F, 0xA20, 0xA3F, 0xA40, 0xA42, 0xA44, 0xA50, 0xA52, 0xA7F));
  // This register holds 0xFED80001 on the default board; here the window stays shut.
  EXPECT_EQ(bench.Host.MchBar[0x5408], 0);
  EXPECT_EQ(bench.Host.DmiBar[0xA78], 2);
}

TEST(SystemAgent, HobsAreExactToTheByte) {
  SaBench bench;
  auto& hostBridge = bench.Policy<HostBridgePreMemConfig>();
  hostBridge.TsegHiddenSize = 0x00400000;
  hostBridge.HobByte = 0x69;
  hostBridge.HobWords = {0x7372, 0x7574};
  hostBridge.IgdSubsystemIdBits = 0x8001;
  // Assigning the whole block clears the flags that are not named, so nothing from the board's
  // policy leaks into the expected bytes.
  bench.Policy<CpuSecurityPreMemConfig>() = {.SecondReservationKb = 1536,
                                             .Flags = {.SecondReservation = 1, .TxtEnable = 1}};
  // Each byte of the block holds its own offset, but for the modes: pads given, bytes only, none.
  const MutableBytes gpio = MutableBytesOf(bench.Policy<PegGpioConfig>());
  for (u8 offset = 28; offset <= 104; ++offset) gpio[offset] = offset;
  // The modes come after the fill because their offsets lie inside it. The ports are 24 bytes
  // apart, at 28, 52 and 76, and each mode sits 20 bytes into its port.
  gpio[48] = 1, gpio[72] = 2, gpio[96] = 0;
  bench.Run();

  // Port 0 shows the reordering: the single bytes 28, 29, 36 and 37 stand between the four-byte
  // groups from 32, 40 and 44. Port 1 keeps its single bytes 52, 53, 60 and 61 and has zeros for
  // the groups, and port 2 is all zeros. The list is three values short of 102, so the language
  // fills the tail with zeros, and the HOB must match those too.
  const u8 data[102] = {
      1,    4,    0,    0,    0,   0,   0,   0,  2,  4,  0,  0,  0,  0,  0,  0,       // reservations
      0,    0x69, 0,    0,    0,   100, 101,                                          //
      1,    28,   32,   33,   34,  35,  29,  36, 40, 41, 42, 43, 37, 44, 45, 46, 47,  // port 0
      2,    52,   0,    0,    0,   0,   53,  60, 0,  0,  0,  0,  61, 0,  0,  0,  0,   // port 1
      0,    0,    0,    0,    0,   0,   0,   0,  0,  0,  0,  0,  0,  0,  0,  0,  0,   // port 2
      0x72, 0x73, 0x74, 0x75, 102, 103, 0,                                            //
      0,    0,    0,    0,    0,   0,   0,   0,  0,  0,  0,  0,  0,  0,  0,           //
      0xFF, 0xFF, 0xFF,
  };
  std::array<u8, 32> equalization{};
  equalization[29] = 0xFE;
  EXPECT_THAT(BytesOf(*bench.FindHob<SaDataHob>()), ElementsAreArray(data));
  // The 0x00400000 given above reads 0, 0, 0x40, 0 in little-endian order.
  EXPECT_THAT(BytesOf(*bench.FindHob<SaStatusHob>()), ElementsAre(0, 0, 0x40, 0, 0, 0, 0, 0));
  EXPECT_THAT(BytesOf(*bench.FindHob<PegEqualizationHob>()), ElementsAreArray(equalization));
  EXPECT_EQ(bench.Board.Get<sim::Graphics>().Function.Config[0x2C], 0x8001'0000u);
}

TEST(SystemAgent, RoundsTheSecondReservationUp) {
  SaBench bench(LoadBoard("mobile-ddr4"));
  // The expected size is the next even number of megabytes above the request, even when the
  // request is exact: 2048 KB moves on to 4 MB, and 5120 KB, which is 5 MB, to 6. A request of
  // zero still gets 2 MB; the flag for an empty reservation is what brings it to 0.
  const struct {
    u16 Kb;
    bool Empty;
    u8 Mb;
  } cases[] = {{0, false, 2}, {1535, false, 2}, {2048, false, 4}, {5120, false, 6}, {5120, true, 0}};
  for (const auto [kb, empty, mb] : cases) {
    bench.Policy<CpuSecurityPreMemConfig>() = {.SecondReservationKb = kb,
                                               .Flags = {.SecondReservation = 1, .SecondReservationEmpty = empty}};
    bench.Run();
    EXPECT_EQ(bench.FindHob<SaDataHob>()->Reservations[1].SizeMb, mb) << kb;
  }
}

TEST(SystemAgent, SizesTheMmioHole) {
  // The sizes build on 1152 MB. BARs of 192 MB add nothing, 256 MB make it 1408, and 512 + 256 MB
  // with an adjustment of -20 give 1152 + 768 - 20 = 1900. Two BARs of 2 GB add no more than 1024.
  // A sum that is too small or too large ends at 1024, and a size given by policy is taken without
  // the adjustment.
  const struct {
    std::vector<u64> Bars;
    u16 Given;
    i16 Adjustment;
    u16 Expected;
  } cases[] = {
      {{128 * MiB, 64 * MiB}, 0, 0, 1152},
      {{256 * MiB}, 0, 0, 1408},
      {{512 * MiB, 256 * MiB}, 0, -20, 1900},
      {{2 * GiB, 2 * GiB}, 0, 0, 2176},
      {{}, 0, -1152, 1024},
      {{GiB}, 0, 2000, 1024},
      {{}, 4000, 64, 4000},
  };
  for (const auto& [bars, given, adjustment, expected] : cases) {
    // Each case needs a board of its own, since a fitted card stays in its slot.
    SaBench bench(LoadBoard("mobile-ddr4"));
    bench.Board.Fit<sim::PciCard>(sim::CardDescription{.Class = 0x0200, .Bars = bars},
                                  bench.Board.Get<sim::RootPorts>().Ports[4].Function);
    // With the IGD off, the card is the one thing that can enlarge the hole.
    bench.Policy<GraphicsPreMemConfig>().Flags.IgdMode = 0;
    bench.Policy<HostBridgePreMemConfig>().MmioSizeMb = given;
    bench.Policy<HostBridgePreMemConfig>().MmioAdjustmentMb = adjustment;
    bench.Run();
    EXPECT_EQ(bench.MmioSizeMb(), expected);
  }

  SaBench unscanned(LoadBoard("mobile-ddr4"));
  sim::PciFunction& port = unscanned.Board.Get<sim::RootPorts>().Ports[4].Function;
  unscanned.Board.Fit<sim::PciCard>(sim::CardDescription{.Class = 0x0200, .Bars = {256 * MiB}}, port);
  unscanned.Policy<GraphicsPreMemConfig>().Flags.IgdMode = 0;
  unscanned.Policy<HostBridgePreMemConfig>().Flags.SkipPciScan = 1;
  // The address of the port's bus number register in memory-mapped config space, on bus 0. Device
  // 0x1C, function 4 would give 0xF80E4018.
  const u32 busNumbersAt = 0xF8000000 | port.Device << 15 | port.Number << 12 | 0x18;
  const auto& busNumbers = unscanned.WatchWrites(sim::Space::Memory, busNumbersAt, 4);
  unscanned.Run();
  // The same card makes 1408 in the table above. A scan would have to give the port bus numbers to
  // reach the card, so the absence of writes there shows that none was tried.
  EXPECT_EQ(unscanned.MmioSizeMb(), 1152);
  EXPECT_THAT(busNumbers, testing::IsEmpty());
}

TEST(SystemAgent, SkipsOnlyWhatNeedsAMissingBlock) {
  SaBench bench;
  for (const Guid& block : {GraphicsPreMemConfig::Id, SaPcieConfig::Id, PegGpioConfig::Id, SaOverclockConfig::Id,
                            CpuSecurityPreMemConfig::Id, TxtPreMemConfig::Id}) {
    bench.Settings.OmittedBlock = block;
    bench.Policy<CpuSecurityPreMemConfig>().Flags.TxtEnable = 1;
    EXPECT_EQ(SaPostCodes(bench.Run()).back(), 0xA7F);
    // Without the graphics or the PCIe block, one of the two devices is not counted, and the hole
    // is 256 MB smaller.
    EXPECT_EQ(bench.MmioSizeMb(), block == GraphicsPreMemConfig::Id || block == SaPcieConfig::Id ? 1408 : 1664);
  }
  bench.Settings.OmittedBlock = HostBridgePreMemConfig::Id;
  EXPECT_THAT(SaPostCodes(bench.Run()), ElementsAre(0xA00));
  // Earlier runs on this bench opened the window, so the zero also shows that a boot starts from
  // fresh registers.
  EXPECT_EQ(bench.Host.Config[0x48], 0);
}

TEST(SystemAgent, GoesOnWithoutAHobThatFindsNoRoom) {
  SaBench bench;
  bench.SetPegSetting(SaPcieConfig::PortEqMode[0], 2);
  // Each pass fails one request and expects exactly one HOB to be absent. This fixes the order of
  // the requests as well: status, equalization, data.
  for (const u32 request : {1, 2, 3}) {
    bench.Settings.FailingAllocation = request;
    EXPECT_EQ(bench.RunAlone([] { EXPECT_EQ(SaPreMemInitMain(), Status::Success); }).Status, Bench::Ended);
    EXPECT_EQ(bench.FindHob<SaStatusHob>() == nullptr, request == 1);
    EXPECT_EQ(bench.FindHob<PegEqualizationHob>() == nullptr, request == 2);
    EXPECT_EQ(bench.FindHob<SaDataHob>() == nullptr, request == 3);
    EXPECT_EQ(bench.Peg.Ports[0].Speed, 3);
  }
}

TEST(Graphics, StaysOrGoesByModeAndPrimaryDisplay) {
  const struct {
    u32 Mode, Primary;
    bool Stays;
    // 0x01C0 carries the two codes checked below: the stolen size code 1 in the upper byte and the
    // GTT size code 3 in bits 7..6. Both are zero in 0x0002.
    u32 Ggc;
  } cases[] = {{2, 0, true, 0x01C0}, {1, 1, true, 0x01C2}, {2, 1, false, 0x0002}, {0, 0, false, 0x0002}};
  SaBench bench;
  for (const auto [mode, primary, stays, ggc] : cases) {
    bench.Policy<GraphicsPreMemConfig>().Flags.IgdMode = mode;
    bench.Policy<GraphicsPreMemConfig>().Flags.PrimaryDisplay = primary;
    bench.Run();
    const auto& config = *bench.FindConfigBlock<GraphicsPreMemConfig>();
    EXPECT_EQ(bench.Host.IsDeviceEnabled(4), stays);
    EXPECT_EQ(bench.Host.Config[0x50], ggc);
    EXPECT_EQ(config.Flags.StolenSizeCode, stays ? 1 : 0);
    EXPECT_EQ(config.GttSizeCode, stays ? 3 : 0);
    EXPECT_EQ(bench.MmioSizeMb(), stays ? 1664 : 1408);
  }

  // A fused-off device must end like one turned off by policy, although the policy here still has
  // its default.
  SaBench fusedOff;
  fusedOff.Host.FuseOffDevice(4);
  fusedOff.Run();
  const auto& config = *fusedOff.FindConfigBlock<GraphicsPreMemConfig>();
  EXPECT_EQ(fusedOff.Host.Config[0x50], 0x0002);
  EXPECT_EQ(config.Flags.StolenSizeCode, 0);
  EXPECT_EQ(config.GttSizeCode, 0);
  EXPECT_EQ(fusedOff.MmioSizeMb(), 1408);
}

TEST(Graphics, IsSetUpThroughTemporaryBarsAndSizedWithItsFinalAperture) {
  SaBench bench(LoadBoard("desktop-ddr3l"));
  const auto& igd = bench.Board.Get<sim::Graphics>();
  bench.Policy<GraphicsPreMemConfig>().Flags.MmioOption = 1;
  bench.Policy<GraphicsPreMemConfig>().Flags.Aperture = 3;
  bench.Run();
  EXPECT_EQ(igd.Mmio,
            (std::map<u32, u32>{
                {0xD00, 0x80000000}, {0xC7200, 0}, {0xC7204, 8}, {0x12482C, 0xB40100}, {0x1300B4, 0xB40001}}));
  // The command register is 0 and the BAR is back to address 0, with just its 64-bit type bit
  // left, so nothing decodes the temporary address any more.
  EXPECT_EQ(igd.Function.Config[0x04], 0);
  EXPECT_EQ(igd.Function.Config[0x10], 0x4);
  EXPECT_EQ(bench.MmioSizeMb(), 1664);

  bench.Run(sim::PowerEvent::S3);
  // This register belongs to the cold boot's setup and must not be written on resume.
  EXPECT_FALSE(igd.Mmio.contains(0xC7204));
}

TEST(Graphics, IsLeftAloneWithoutATemporaryBar) {
  SaBench bench;
  bench.Policy<GraphicsPreMemConfig>().GttMmAdr = 0;
  bench.Run();
  EXPECT_TRUE(bench.Host.IsDeviceEnabled(4));
  EXPECT_THAT(bench.Board.Get<sim::Graphics>().Mmio, testing::IsEmpty());
  EXPECT_EQ(bench.Host.Config[0x50], 0x0002) << "no stolen memory asked for";
  // The block still asks for stolen memory, but the register must not grant it: the device stays
  // enabled without having been set up.
  EXPECT_EQ(bench.FindConfigBlock<GraphicsPreMemConfig>()->Flags.StolenSizeCode, 1);
  EXPECT_EQ(bench.MmioSizeMb(), 1408);
}

TEST(Graphics, TakesASoftStrapOnProcessorClass2) {
  sim::BoardFile file = LoadBoard("mobile-ddr4");
  file.Hardware.Processor.HostBridgeId = 0x590C;
  SaBench bench(file);
  // Bits 2..1 hold 0b10, and their neighbours are both 1, so a shift that is off by one would read
  // 0b01 or 0b11 (or more) and fail.
  bench.Board.Get<sim::Spi>().Byte(sim::Spi::PchStraps + 0xC4) = 0b1101;
  bench.Run();
  EXPECT_EQ(bench.Board.Get<sim::Graphics>().Mmio[0x4F074], 0b10);
}

}  // namespace
}  // namespace vey::test
