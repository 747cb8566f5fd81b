#include "pei/silicon_init/cpu/overclocking.h"

#include "pei/silicon_init/cpu/oc_commands.h"
#include "sim/board/mailboxes.h"
#include "sim/board/me.h"
#include "sim/board/watchdog.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

using sim::ResetKind;
using Commands = std::vector<sim::Mailbox::Write>;
using enum VoltageConversion;

TEST(Voltages, ComeBackAsTheyWereSent) {
  EXPECT_EQ(OcConvertVoltageTarget(1000, ToUnits), 1024);
  EXPECT_EQ(OcConvertVoltageTarget(21, ToMillivolts), 21);  // 20.51
  EXPECT_EQ(OcConvertVoltageOffset(-100, ToUnits), -102);
  EXPECT_EQ(OcConvertVoltageOffset(-900, ToUnits), -512);
  for (u16 mv = 0; mv < 4000; ++mv) {
    ASSERT_EQ(OcConvertVoltageTarget(OcConvertVoltageTarget(mv, ToUnits), ToMillivolts), mv);
  }
  for (i16 mv = -500; mv <= 500; ++mv) {
    ASSERT_EQ(OcConvertVoltageOffset(OcConvertVoltageOffset(mv, ToUnits) & 0x7FF, ToMillivolts), mv);
  }
}

class Overclocking : public testing::Test {
 protected:
  Overclocking() { cpu_.Flags = {.Enable = 1, .Command19Bit1Clear = 1}; }

  Rig rig_;
  CpuOverclockConfig& cpu_ = rig_.Policy<CpuOverclockConfig>();
  sim::Mailbox& mailbox_ = rig_.Get<sim::Mailboxes>().Overclocking;
  sim::Mailbox& pcode_ = rig_.Get<sim::Mailboxes>().Pcode;
  const u32& watchdog_ = rig_.Get<sim::Watchdog>().Control;
};

TEST_F(Overclocking, SettingsAreWrittenOnceAndAfterTheStrapsOneWarmResetIsEnough) {
  rig_.Policy<CpuPreMemConfig>().Flags.ActiveCores = 2;
  cpu_ = {.Flags = {.Enable = 1, .CoreVoltageMode = 1, .Command1BFirst = 3, .Command15Bit2 = 1, .Command1BSecond = 5},
          .CoreMaxRatio = 45,
          .CoreMode1TargetMv = 1000,
          .CoreMode0TargetMv = 1,
          .CoreOffsetMv = -100,
          .RingMaxRatio = 0x28,
          .RingMinRatio = 0x0C,
          .Limits = {.Domain4 = 9}};
  const sim::BootResult result = rig_.After();
  EXPECT_THAT(result.Resets, ElementsAre(ResetKind::Cold, ResetKind::Warm));
  EXPECT_THAT(result.PostCodes(), Contains(0x0C27));
  EXPECT_EQ(pcode_.Writes, (Commands{{0x42D, 9}}));
  EXPECT_EQ(mailbox_.Writes,
            (Commands{{0x19, 2}, {0x1B, 0x1460}, {0x15, 4}, {0x011, 0xF354002D}, {0x211, 0xF354002D}, {0x15, 4}}));
  EXPECT_EQ(rig_.Get<sim::Cpu>().MsrValue(0x620), 0x0C28);
}

TEST_F(Overclocking, AVoltageIsWrittenOnlyUnderTheWatchdogAndOnlyIfItCanBe) {
  const struct {
    u16 TargetMv;
    u32 Capabilities;
    u32 Item;
  } cases[] = {{3999, 0x400, 0xFFF00}, {4000, 0x400, 0}, {1000, 0x0FF, 0}};
  for (const auto& [target, capabilities, item] : cases) {
    cpu_.CoreMode0TargetMv = target;
    mailbox_.At(0x01).Default = capabilities;
    rig_.After();
    EXPECT_EQ(mailbox_.At(0x11).Value, item);
    if (item != 0) EXPECT_EQ(watchdog_, 0x40E03B);
  }
}

TEST_F(Overclocking, ALimitThatCannotBeReadIsNotWrittenAndAsksForNoReset) {
  cpu_.Limits.Domain1 = 9;
  pcode_.Stuck = true;
  EXPECT_THAT(rig_.After().Resets, IsEmpty());
  pcode_.Stuck = false;
  pcode_.At(0x12C).ReadCommand.reset();
  EXPECT_THAT(rig_.After().Resets, IsEmpty());
  EXPECT_THAT(pcode_.Writes, IsEmpty());
}

TEST_F(Overclocking, SystemAgentDomainsGetTheirOwnItems) {
  cpu_.Flags.Enable = 0;
  const SaOverclockConfig config{.Flags = {.Enable = 1, .Domain3VoltageMode = 1, .PcodeOption = 1},
                                 .Domain1MaxRatio = 0x11,
                                 .Domain1 = {0, 1, 1000},
                                 .Domain3 = {0, 500, 1},
                                 .Domain4OffsetMv = 125,
                                 .Domain3MaxRatio = 0x33};
  rig_.After([&] {
    CpuOcApplyVfItems(config);
    CpuOcApplyVfItems(config);
  });
  EXPECT_EQ(pcode_.Writes, (Commands{{0x0A, 1}}));
  EXPECT_EQ(mailbox_.Writes, (Commands{{0x111, 0x00040011}, {0x311, 0x00120033}, {0x411, 0x10000000}}));
  EXPECT_EQ(watchdog_, 0x40E03B);
}

TEST(OverclockingReset, FollowsTheMeButNotOnMobilePartsNorAfterATimeOut) {
  const struct {
    const char* Board;
    bool TimedOut;
    usize Resets;
  } cases[] = {{"desktop-ddr4", false, 1}, {"desktop-ddr4", true, 0}, {"mobile-ddr4", false, 0}};
  for (const auto& [board, timedOut, resets] : cases) {
    Rig rig(LoadBoard(board));
    const sim::BootResult result = rig.AfterOnce([&] {
      rig.Get<sim::Me>().WantsOverclockingReset = true;
      rig.Get<sim::Watchdog>().Control = timedOut << 23;
      EXPECT_EQ(CpuOcApplyVfItems({}), Status::Success);
    });
    EXPECT_EQ(result.Resets, std::vector(resets, ResetKind::Warm));
  }
}

TEST(OverclockingReset, IsKeptWithoutSystemAgentSettings) {
  for (const bool omitted : {false, true}) {
    Rig rig;
    if (omitted) rig.Settings.OmittedBlock = SaOverclockConfig::Id;
    rig.Get<sim::Me>().WantsOverclockingReset = true;
    EXPECT_THAT(rig.After().Resets, ElementsAre(ResetKind::Warm)) << omitted;
  }
}

}  // namespace
}  // namespace vey::test
