#include "pei/silicon_init/me/dram_init_done.h"
#include "sim/board/me.h"
#include "sim/board/pmc.h"
#include "sim/board/watchdog.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

using sim::ResetKind;

Status ResetThroughPchPpi(PchResetType type) { return Installed<PchResetPpi>().Reset(&Installed<PchResetPpi>(), type); }

std::vector<PchResetType> heard;
constexpr ResetListenerPpi Listener = {[](PchResetType type) { return heard.push_back(type), Status::Success; }};
constexpr PpiDescriptor ListenerDescriptor = DescribePpi(&Listener);

// Each starts with the watchdog running: without the module's own listener a second reset would follow.
TEST(Reset, EachKindIsAnnouncedAndThenMade) {
  static constexpr PchResetData Global;
  const struct {
    std::function<void()> Request;
    PchResetType Announced;
    ResetKind Made;
  } cases[] = {
      {[] { ResetThroughPchPpi(PchResetType::Cold); }, PchResetType::Cold, ResetKind::Cold},
      {[] { ResetThroughPchPpi(PchResetType::Warm); }, PchResetType::Warm, ResetKind::Warm},
      {[] { ResetThroughPchPpi(PchResetType::Global); }, PchResetType::Global, ResetKind::Global},
      {[] { ResetSystem2(ResetType::Cold); }, PchResetType::Cold, ResetKind::Cold},
      {[] { ResetSystem2(ResetType::Warm); }, PchResetType::Warm, ResetKind::Warm},
      {[] { ResetSystem2(ResetType::PlatformSpecific, BytesOf(Global)); }, PchResetType::Global, ResetKind::Global},
  };
  Rig rig;
  for (const auto& [request, announced, made] : cases) {
    const sim::BootResult result = rig.AfterOnce([&] {
      InstallPpi(ListenerDescriptor);
      Installed<WatchdogPpi>().ReloadAndStart(60);
      request();
    });
    EXPECT_THAT(result.Resets, ElementsAre(made));
    EXPECT_THAT(std::exchange(heard, {}), ElementsAre(announced));
    EXPECT_THAT(result.PostCodes(), Not(Contains(0x0E06))) << "the ME has no DRAM yet";
  }
}

TEST(Reset, UnknownRequestsDoNothing) {
  const sim::BootResult result = Rig().After([] {
    const PchResetData global, other{.Kind = WatchdogPpi::Id};
    EXPECT_EQ(ResetThroughPchPpi(PchResetType{3}), Status::InvalidParameter);
    ResetSystem2(ResetType{4});
    ResetSystem2(ResetType::PlatformSpecific);
    ResetSystem2(ResetType::PlatformSpecific, BytesOf(other));
    ResetSystem2(ResetType::PlatformSpecific, BytesOf(global).last(8));
  });
  EXPECT_THAT(result.Resets, IsEmpty());
}

TEST(Reset, AnMeThatHasDramIsWarnedOfAGlobalReset) {
  Rig rig;
  const sim::BootResult result = rig.AfterOnce([] {
    MeDramInitDoneFlow(DramInitStatus::Success, 0);
    ResetThroughPchPpi(PchResetType::Global);
  });
  EXPECT_THAT(result.Resets, ElementsAre(ResetKind::Global));
  EXPECT_THAT(result.PostCodes(), Contains(0x0E26));
}

TEST(Reset, ShutdownClearsWhatWouldWakeTheMachineAndEntersS5) {
  Rig rig;
  const std::vector<sim::Cycle>* writes = nullptr;
  const sim::BootResult result = rig.RunAfterSiliconInit([&] {
    rig.Get<sim::Pmc>().Acpi[0x04] = 1;
    writes = &rig.WatchWrites(sim::Space::Io, 0x1800, 0x100);
    ResetSystem2(ResetType::Shutdown);
  });
  EXPECT_EQ(result.Status, "powered off");
  EXPECT_EQ(OffsetsAndValues(*writes),
            (Writes{{0x1854, 0}, {0x189C, 0}, {0x1800, 0x100}, {0x1804, 0x1C01}, {0x1804, 0x3C01}}));
}

TEST(Watchdog, MarksAResetAsUnexpectedUntilOneIsAllowed) {
  Rig rig;
  u32& control = rig.Get<sim::Watchdog>().Control;
  rig.After([&] {
    const WatchdogPpi& watchdog = Installed<WatchdogPpi>();
    EXPECT_FALSE(watchdog.IsRequired());
    EXPECT_EQ(watchdog.ReloadAndStart(0), Status::InvalidParameter);
    EXPECT_EQ(watchdog.ReloadAndStart(1024), Status::InvalidParameter);
    EXPECT_FALSE(watchdog.IsEnabled());

    watchdog.ReloadAndStart(1023);
    EXPECT_EQ(control, 0x40E3FE);
    watchdog.Disable();
    EXPECT_EQ(control, 0x0023FE);
    watchdog.AllowKnownReset();
    watchdog.ReloadAndStart(2);
    EXPECT_EQ(control, 0x00E001);

    control |= 0x200000;  // as other firmware that needs the watchdog leaves it
    EXPECT_TRUE(watchdog.IsRequired());
  });
}

TEST(Watchdog, AnUnexpectedResetOrATimeOutShowsInTheNextBootThatGoesOn) {
  const std::pair<std::function<void()>, std::vector<ResetKind>> cases[] = {
      {[] { IoWrite<u8>(0xCF9, 0x06); }, {ResetKind::Warm, ResetKind::Global}},
      {[] { MicrosecondDelay(61'000'000), IoRead<u8>(0x80); }, {ResetKind::Global}},
  };
  for (const auto& [accident, resets] : cases) {
    Rig rig;
    const sim::BootResult result = rig.AfterOnce([&] {
      Installed<WatchdogPpi>().ReloadAndStart(60);
      accident();
    });
    EXPECT_EQ(result.Resets, resets);
    EXPECT_EQ(rig.Get<sim::Watchdog>().Control, 0x800000);
    rig.After([] { EXPECT_FALSE(Installed<WatchdogPpi>().CheckStatus()); }, sim::PowerEvent::Warm);
  }
}

TEST(Watchdog, SleepIsNoUnexpectedReset) {
  Rig rig;
  rig.After([] { Installed<WatchdogPpi>().ReloadAndStart(60); });
  EXPECT_THAT(rig.After([] {}, sim::PowerEvent::S3).Resets, IsEmpty());
}

TEST(Watchdog, ThePolicyStopsOnlyOneThatRuns) {
  for (const u32 enabled : {0, 0x4000}) {
    Rig rig;
    rig.Policy<WatchdogConfig>().StopWatchdog = 1;
    rig.Board.OnPostCode = [&](u16 code) {
      if (code == 0x0B48) IoWrite<u32>(0x1854, enabled | 59);
    };
    rig.After();
    EXPECT_EQ(rig.Get<sim::Watchdog>().Control, enabled != 0 ? 0x1000 : 59);
  }
}

}  // namespace
}  // namespace vey::test
