#include "pei/silicon_init/hsio/chipset_init.h"
#include "pei/silicon_init/hsio/tuning.h"
#include "sim/board/me.h"
#include "sim/board/root_ports.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

const std::vector<sim::Cycle>& WatchPhy(Rig& rig, u8 port) {
  return rig.WatchWrites(sim::Space::Memory, SidebandBase + (port << 16), 0x10000);
}

// Enables the settings of one policy word, in order.
constexpr HsioTuningWord Tuning(std::initializer_list<u32> values) {
  u32 bits = 0, shift = 0;
  for (const u32 value : values) bits |= (value << 1 | 1) << std::exchange(shift, shift + 7);
  return {bits};
}

TEST(ChipsetInit, AnotherVersionInTheMeStopsAllLaneWritesAndSlowsDmi) {
  const struct {
    u16 MeVersion;
    bool Compare;
    sim::PowerEvent Event;
    bool Programmed;
  } cases[] = {{0x2D00, true, sim::PowerEvent::Cold, true},
               {0x1234, false, sim::PowerEvent::Cold, true},
               {0x1234, true, sim::PowerEvent::S3, true},
               {0x1234, true, sim::PowerEvent::Cold, false}};
  for (const auto& [version, compare, event, programmed] : cases) {
    Rig rig(BoardWith(SecondHPch));
    rig.Get<sim::Me>().ChipsetInitVersion = version;
    rig.Policy<ChipsetInitConfig>().CompareWithMe = compare;
    const auto& writes = WatchPhy(rig, 0xA8);
    rig.After([] {}, event);

    EXPECT_EQ(!writes.empty(), programmed);
    EXPECT_EQ(+rig.FindConfigBlock<SaPcieConfig>()->Flags.DmiMaxSpeed, programmed ? 0 : 1);
    const auto* hob = rig.FindHob<ChipsetInitVersionHob>();
    ASSERT_EQ(hob != nullptr, compare && event == sim::PowerEvent::Cold);
    if (!programmed) EXPECT_THAT(BytesOf(*hob), ElementsAre(1, 0, 0, 0, 0x34, 0x12, 0x00, 0x2D));
  }
}

TEST(ChipsetInit, APchOfAnUnknownSteppingIsLeftAsItIs) {
  Rig rig(BoardWith(sim::PchDescription{SecondHPch.LpcId, 0x01}));
  const auto& writes = WatchPhy(rig, 0xA8);
  rig.After();
  EXPECT_THAT(writes, IsEmpty());
  EXPECT_EQ(+rig.FindConfigBlock<SaPcieConfig>()->Flags.DmiMaxSpeed, 0);
  EXPECT_EQ(rig.FindHob<ChipsetInitVersionHob>(), nullptr);
}

TEST(ChipsetInit, APerLaneRowNeedsALaneOfItsOwnerInItsPhy) {
  const auto row = [](u8 port, u16 offset, u8 owner) {
    return HsioTableEntry{.Port = port, .Value = 1, .Offset = offset, .Owner = LaneOwner{owner}};
  };
  const HsioTableEntry rows[] = {row(0xE9, 0x8004, 7), row(0xE9, 0x4204, 7), row(0xE9, 0x8200, 7),
                                 row(0xE9, 0x8204, 2), row(0xA9, 0x8208, 2), row(0xA8, 0x820C, 7),
                                 row(0xB0, 0x8210, 2), row(0xB0, 0x8214, 0)};
  const std::pair<sim::PchDescription, std::vector<u32>> cases[] = {
      {LpPch, {0x8004, 0x4204, 0x8208, 0x820C, 0x8214}},
      {FirstHPch, {0x8004, 0x4204, 0x8204, 0x8214}},
  };
  for (const auto& [pch, expected] : cases) {
    Rig rig(BoardWith(pch));
    rig.Port(0xCF).Define(0x254, {.Default = 0x200});  // lane 10 is SATA
    const auto& writes = rig.WatchWrites(sim::Space::Memory, SidebandBase, 16 * MiB);
    rig.Alone([&] { HsioWriteTable(rows); });
    std::vector<u32> offsets;
    for (const sim::Cycle& write : writes) offsets.push_back(write.Address & 0xFFFF);
    EXPECT_EQ(offsets, expected);
  }
}

TEST(ChipsetInit, FixesGoToThePcieLanesAndToLanes14To17) {
  Rig rig(BoardWith(SecondHPch));
  rig.Port(0xCF).Define(0x250, {.Default = 0x10});        // lane 1 is not PCIe
  rig.Port(0xA9).Define(0x200, {.Default = 0x80000000});  // lane 15
  rig.Port(0xA9).Define(0x33C, {.Default = 0x20000001});
  rig.Alone(HsioProgramLanes);
  EXPECT_EQ(rig.Port(0xA8)[0x8238], 0x7A);
  EXPECT_EQ(rig.Port(0xA9)[0x13C], 0x20000000);
  EXPECT_EQ(rig.Port(0xA9)[0x33C], 1);
  EXPECT_EQ(rig.Port(0xEA)[0x004], 0xC000);
  EXPECT_EQ(rig.Port(0xEA)[0x204], 0);
  EXPECT_EQ(rig.Port(0xB0)[0x6DC], 0x02000000);
}

TEST(LaneTuning, SataSettingsGoToWhicheverLaneThePortHas) {
  Rig rig(BoardWith(FirstHPch));
  rig.Port(0xCF).Define(0x258, {.Default = 0x20000000});  // lane 23: the second choice of port 1
  rig.Port(0xA8).Define(0x2A0, {.Default = 0xFFFFFFFF});
  auto& ports = rig.Policy<HsioSataConfig>().Ports;
  ports[0] = ports[1] = {Tuning({1, 2, 3, 4}), Tuning({5, 6, 7, 8}), Tuning({9})};
  const auto& writes = WatchPhy(rig, 0xA8);
  rig.Alone([] { ConfigureRootPortLanes(Installed<SiliconPolicyPpi>()); });
  EXPECT_EQ(OffsetsAndValues(writes),
            (Writes{{0x354, 0x0102}, {0x368, 0x10000}, {0x350, 0x03000000}, {0x2A0, 0xC6C5C4FF}, {0x298, 0x090807}}));
}

TEST(LaneTuning, PcieLinksAreDownWhileTheyAreTunedAndWaitedForIfTheyWereUp) {
  for (const bool hasPartner : {true, false}) {
    Rig rig(BoardWith(LpPch));
    sim::RootPorts::Port& port = rig.Get<sim::RootPorts>().Ports[3];  // lane 7
    port.HasPartner = hasPartner;
    rig.Port(0xE9).Define(0x364, {.Default = 0x003F0000});
    rig.Policy<HsioPcieConfig>().Ports[3] = {Tuning({1, 2, 3, 4}), Tuning({5, 6, 7})};
    rig.Port(0xE9).OnWrite(0x2A0, [&](auto) { EXPECT_EQ(port.Function.Config[0x50] & 0x10, 0x10); });
    const auto& writes = WatchPhy(rig, 0xE9);
    rig.Alone([&] {
      const u64 ms = rig.MillisecondsOf([] { ConfigureRootPortLanes(Installed<SiliconPolicyPpi>()); });
      EXPECT_EQ(ms, hasPartner ? 4 : 0);
      EXPECT_EQ(PciConfig(0, 28, 3).Read<u32>(0x50), hasPartner ? 1 << 29 : 0);
    });
    EXPECT_EQ(OffsetsAndValues(writes),
              (Writes{{0x364, 0x210000}, {0x2A0, 0x04030200}, {0x294, 0x060500}, {0x298, 0x0700}}));
  }
}

TEST(LaneTuning, AnAnalogIndexPastTheTableUsesItsLastEntry) {
  Rig rig;
  rig.Policy<HsioPcieConfig>().AnalogIndex = 25;
  rig.Port(0xE9).Define(0x8108, {.Default = 0x110401});
  const auto& writes = WatchPhy(rig, 0xE9);
  rig.Alone([] { PcieLaneAnalogInit(Installed<SiliconPolicyPpi>()); });
  EXPECT_EQ(OffsetsAndValues(writes),
            (Writes{{0x8108, 0x110001}, {0x8108, 0x850001}, {0x810C, 1}, {0x8108, 0x850401}}));
}

}  // namespace
}  // namespace vey::test
