#include "sim/board/pch.h"

#include "pei/silicon_init/pch/gpio.h"
#include "pei/silicon_init/pch/lpc.h"
#include "pei/silicon_init/pch/p2sb.h"
#include "pei/silicon_init/pch/pmc.h"
#include "pei/silicon_init/pch/root_ports.h"
#include "sim/board/p2sb.h"
#include "sim/board/pmc.h"
#include "sim/board/root_ports.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

// The registers of a fabric port, at a stride of 0x100, whose disable bit is set.
std::vector<u32> Disabled(Rig& rig, u8 port, u32 first, u32 last) {
  std::vector<u32> offsets;
  for (u32 offset = first; offset <= last; offset += 0x100) {
    if (rig.Port(port)[offset] & 0x100) offsets.push_back(offset);
  }
  return offsets;
}

TEST(PchIdentity, FollowsFromTheLpcBridge) {
  const struct {
    sim::PchDescription Pch;
    std::array<int, 6> Answers;  // series, generation, stepping, root ports, SATA ports, controllers
  } cases[] = {
      {{0x9D53, 0x11}, {2, 1, 0x24, 12, 3, 3}}, {{0xA14B, 0x20}, {1, 1, 0x02, 20, 8, 5}},
      {{0xA2D0, 0x31}, {1, 1, 0x04, 20, 8, 5}}, {{0xA2C9, 0x00}, {1, 2, 0x40, 24, 8, 6}},
      {{0xA2D4, 0x10}, {1, 2, 0x41, 24, 8, 6}}, {{0xA14C, 0x31}, {3, 3, 0x41, 0, 0, 5}},
  };
  for (const auto& [pch, answers] : cases) {
    Rig(BoardWith(pch)).Alone([&] {
      EXPECT_THAT(answers, ElementsAre(int(QueryPchSeries()), int(QueryPchGeneration()), int(QueryPchStepping()),
                                       PchRootPortCount(), PchSataPortCount(), GetPchPortCount()))
          << pch.LpcId;
      EXPECT_EQ(IsKnownPch(), answers[0] != 3) << pch.LpcId;
    });
  }
}

TEST(Sideband, RefusesMisalignedAccessesAndCompletesEveryWrite) {
  Rig rig;
  std::vector<u32> addresses;
  rig.Alone([&] {
    rig.Board.Observers.emplace_back([&](const sim::Cycle& cycle) { addresses.push_back(cycle.Address); });
    EXPECT_EQ(SidebandAndOr32(0xBA, 0x102, 0, 1), Status::InvalidParameter);
    EXPECT_EQ(SidebandWrite(0xBA, 0x100, 3, 1), Status::Success);
    EXPECT_EQ(SidebandWrite(0xBA, 0x102, 2, 0xABCD), Status::Success);
  });
  EXPECT_THAT(addresses, ElementsAre(0xFDC73418, 0xFDBA0102, 0xFDC73418));
  EXPECT_EQ(rig.Port(0xBA)[0x100], 0xABCD0000);
}

TEST(Sideband, MessagesLeaveAHiddenBridgeHiddenWhateverHappens) {
  Rig rig;
  sim::PciFunction& p2sb = rig.Get<sim::P2sb>().Function;
  p2sb.Config.Define(0xE0, {.Default = 0x100});
  rig.Get<sim::RootPorts>().Ports[21].Function.Config.Define(0xFC, {.Default = 0x1234});
  rig.Alone([&] {
    EXPECT_EQ(RootPortReadViaSideband(21), 0x1234);

    SidebandMessage message{.Port = 0x11, .Opcode = SidebandOpcode{8}};
    EXPECT_EQ(P2sbSidebandMessage(message), Status::InvalidParameter);
    message.Opcode = SidebandOpcode::ConfigRead;
    EXPECT_EQ(P2sbSidebandMessage(message), Status::DeviceError);
    EXPECT_EQ(message.Response, 1);
    rig.ForceBits(P2sbPci.Base + 0xD8, 1, 1);
    EXPECT_EQ(P2sbSidebandMessage(message, 100), Status::DeviceError);
    EXPECT_EQ(message.Response, 4);
  });
  EXPECT_FALSE(p2sb.Visible());
}

TEST(LpcDecode, ThePostPortsJoinAnOverlappingRangeOrTakeAFreeOne) {
  using Slots = std::array<u32, 4>;
  const struct {
    Slots Before;
    Status Outcome;
    Slots After;
  } cases[] = {
      {{0x0C0201}, Status::Success, {0x0C0201, 0x0C0081}},
      {{0, 0x1C0079}, Status::Success, {0, 0x1C0079}},  // 0x78 to 0x97 holds them
      {{0, 0x0C0079}, Status::Success, {0, 0x140079}},  // 0x78 to 0x87 does not
      {{0x0C0089}, Status::Success, {0x140081}},
      {{0x201, 0x301, 0x401, 0x501}, Status::OutOfResources, {0x201, 0x301, 0x401, 0x501}},
  };
  Rig rig;
  sim::RegisterFile& lpc = rig.Get<sim::Pch>().Lpc.Config;
  for (const auto& [before, outcome, after] : cases) {
    rig.Alone([&] {
      for (u32 slot = 0; slot < 4; ++slot) lpc[0x84 + 4 * slot] = rig.Port(0xEF)[0x2730 + 4 * slot] = before[slot];
      EXPECT_EQ(SetLpcIoDecodeRange(), outcome);
    });
    for (u32 slot = 0; slot < 4; ++slot) {
      EXPECT_EQ(lpc[0x84 + 4 * slot], after[slot]);
      EXPECT_EQ(rig.Port(0xEF)[0x2730 + 4 * slot], after[slot]);
    }
  }
}

TEST(Gpio, DrivesOnlyPadsThatExistAndBelongToTheHost) {
  Rig rig(BoardWith(FirstHPch));
  rig.Port(0xAE).Define(0x3C, {.Default = 0x00010000});  // group 4, pad 12
  rig.Port(0xAE).Define(0x5D8, {.Default = 0x44000200});
  rig.Alone([] {
    EXPECT_EQ(GpioSetOutputValue(0x0104000B, 1), Status::Success);
    EXPECT_EQ(GpioSetOutputValue(0x0104000C, 1), Status::Unsupported);
    for (const u32 pad : {0x0104000D, 0x010A0000, 0x0204000B}) {
      EXPECT_EQ(GpioSetOutputValue(pad, 1), Status::InvalidParameter);
    }
    EXPECT_EQ(GpioSetOutputValue(0x0104000B, 2), Status::InvalidParameter);
  });
  EXPECT_EQ(rig.Port(0xAE)[0x5D8], 0x44000201);
  EXPECT_EQ(rig.Port(0xAE)[0x5E0], 0);
}

TEST(PchInit, PlacesTheWindowsThatThePolicyAsksForUnlessDecodingIsLocked) {
  for (const bool locked : {false, true}) {
    Rig rig(BoardWith(LpPch));
    rig.Policy<PchGeneralPreMemConfig>().AcpiBase = 0x400;
    rig.Policy<HpetIoApicConfig>() = {.Flags = {1, 1, 0xF0, 0x1F, 2}, .HpetBase = 0xFED02000};
    rig.Policy<Port80DecodeConfig>().KeepLpcDecode = 0;
    rig.Port(0xEF).Define(0x2234, {.Default = u32{locked} << 31});
    rig.After([&] {
      EXPECT_EQ(GetAcpiIoBase(), locked ? 0x1800 : 0x400);
      EXPECT_EQ(MmioRead<u32>(0xFED02010), 1);
      EXPECT_EQ(SetAcpiIoBase(0x480), Status::InvalidParameter);
    });
    EXPECT_EQ(rig.Port(0xEF)[0x27B4], locked ? 0 : 0x00FC0401);
    EXPECT_EQ(rig.Port(0xEF)[0x27B0], locked ? 0 : 0x800023A0);
    EXPECT_EQ(rig.Get<sim::P2sb>().Function.Config[0x70], 0xF0FA);
    EXPECT_EQ(rig.Get<sim::Pch>().Lpc.Config[0x84], 0);
  }
}

TEST(PchInit, RootPortsFollowTheirStrapsTheirLanesAndThePolicy) {
  const struct {
    sim::PchDescription Pch;
    u32 FirstDisable, Destinations, PairGrants, SingleGrants;  // the grants of root port 4
  } cases[] = {
      {LpPch, 0x2B3C, 0x4198, 0x41CC + 4 * 0x13, 0x45D0 + 4 * 0x0C},
      {FirstHPch, 0x333C, 0x41C0, 0x4214 + 4 * 0x18, 0x46DC + 4 * 0x04},
      {SecondHPch, 0x373C, 0x4274, 0x42D8 + 4 * 0x18, 0x4834 + 4 * 0x04},
  };
  for (const auto& [pch, first, destinations, pair, single] : cases) {
    Rig rig(BoardWith(pch));
    rig.Port(0xE0).Define(0, {.Default = 0x43210});                                         // port 2 is strapped off
    rig.Get<sim::RootPorts>().Ports[4].Function.Config.Define(0xFC, {.Default = 2 << 14});  // two x2
    rig.Policy<PcieRootPortPreMemConfig>().EnabledPorts = ~(1u << 11);
    rig.After();

    EXPECT_THAT(Disabled(rig, 0xBA, first - 0xB00, first),
                ElementsAre(first - 0xB00, first - 0x700, first - 0x500, first - 0x200));
    sim::RegisterFile& psf = rig.Port(0xBA);
    EXPECT_EQ(psf[destinations + 4 * 7], 0x1CE);
    EXPECT_EQ(psf[destinations + 4 * 11], 0x1D6);
    EXPECT_THAT((std::array{psf[pair], psf[pair + 4], psf[pair + 12], psf[single], psf[single + 4]}),
                ElementsAre(2, 2, 4, 2, 4));
  }
}

TEST(PchInit, FusesTakeFunctionsOffTheFabric) {
  const auto boot = [](Rig& rig, u32 fuses) {
    rig.Get<sim::Pmc>().Pwrm.Define(0x644, {.Default = fuses});
    rig.After();
  };
  // PSF1 has the ME's HECI2, KT and IDE-R, and PSF3 the trace hub, whatever the fuses say.
  Rig unfused(BoardWith(LpPch));
  boot(unfused, ~0x88057u);
  EXPECT_THAT(Disabled(unfused, 0xBA, 0x1C, 0x1F1C), ElementsAre(0x81C, 0xB1C, 0xC1C));
  EXPECT_THAT(Disabled(unfused, 0xBB, 0x1C, 0x1F1C), ElementsAre(0x21C));
  EXPECT_THAT(Disabled(unfused, 0xBC, 0x1C, 0x1F1C), ElementsAre(0x31C));

  Rig lp(BoardWith(LpPch));
  boot(lp, 0x88057);
  EXPECT_THAT(Disabled(lp, 0xBA, 0x1C, 0x1F1C), ElementsAre(0x21C, 0x31C, 0x81C, 0xB1C, 0xC1C, 0x101C));
  EXPECT_THAT(Disabled(lp, 0xBB, 0x1C, 0x1F1C), ElementsAre(0x21C, 0x31C, 0x41C, 0x51C, 0x61C));
  EXPECT_EQ(Disabled(lp, 0xBC, 0x81C, 0x131C).size(), 12);

  Rig h(BoardWith(FirstHPch));
  boot(h, 0x88057);
  EXPECT_THAT(Disabled(h, 0xBA, 0x1C, 0x1F1C), ElementsAre(0x41C, 0x71C, 0x81C, 0xC1C));
  EXPECT_THAT(Disabled(h, 0xBB, 0x1C, 0x1F1C), ElementsAre(0x21C));
  EXPECT_THAT(Disabled(h, 0xBC, 0x1C, 0x1F1C),
              ElementsAre(0x31C, 0x81C, 0x91C, 0xA1C, 0xB1C, 0xC1C, 0xD1C, 0xE1C, 0xF1C, 0x101C, 0x111C, 0x171C));
  EXPECT_EQ(h.Get<sim::Pmc>().Pwrm[0x624], 0x30);
}

TEST(PchInit, RestartsAClockThatLostItsBattery) {
  Rig rig;
  rig.Get<sim::Pmc>().Function.Config.Define(0xA4, {.Default = 4});
  rig.Get<sim::Pch>().Rtc[0x0A] = 0x16;
  rig.Get<sim::Pch>().Rtc[0x0B] = 0x02;
  const auto& data = rig.WatchWrites(sim::Space::Io, 0x75, 1);
  rig.After();
  EXPECT_EQ(OffsetsAndValues(data), (Writes{{0x75, 0x66}, {0x75, 0x82}, {0x75, 0x26}, {0x75, 0x02}}));
}

TEST(PchInit, TheTraceHubStaysPoweredOnlyForADebugger) {
  const struct {
    bool DebugEnabled;
    u32 DebugControl, HubCommand, Power;
    bool Hidden;
  } cases[] = {{false, 0x010, 0, 0x80000001, true},
               {true, 0, 0, 0x80000000, true},
               {false, 0x400, 0, 0x80000000, true},
               {false, 0, 2, 0x80000000, false}};
  for (const auto& [enabled, control, command, power, hidden] : cases) {
    Rig rig;
    sim::Pch& pch = rig.Get<sim::Pch>();
    rig.Policy<DebugInterfaceConfig>().Enable = enabled;
    rig.Port(0xB8).Define(0x04, {.Default = control});
    pch.TraceHub.Config.Define(0x04, {.Default = command});
    pch.TraceHub.Config.Define(0x10, {.Default = command != 0 ? 0xFE100000 : 0});
    rig.After();
    EXPECT_EQ(rig.Get<sim::Pmc>().Pwrm[0x5D0], power);
    EXPECT_EQ(rig.Port(0xB8)[0x04] & 0x11, enabled ? 0x11 : 0x01);
    EXPECT_EQ(rig.Port(0xBC)[0x338], hidden);
    EXPECT_EQ(pch.TraceHubWindow[0x2000], 1);
  }
}

}  // namespace
}  // namespace vey::test
