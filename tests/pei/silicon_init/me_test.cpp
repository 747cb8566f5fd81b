#include "sim/board/me.h"

#include "pei/silicon_init/me/dram_init_done.h"
#include "pei/silicon_init/me/functions.h"
#include "pei/silicon_init/me/me_init.h"
#include "sim/board/firmware_tpm.h"
#include "sim/board/host_bridge.h"
#include "sim/board/pmc.h"
#include "sim/board/txt.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

using sim::ResetKind;

TEST(MeFunctions, ThoseNotKeptAreIdledAndCutOffAndTheOthersWoken) {
  Rig rig(BoardWith(FirstHPch));
  sim::Me& me = rig.Get<sim::Me>();
  rig.Policy<MePreMemConfig>().Flags.KeepKt = 1;
  me.Heci3.Registers.Define(0x800, {.Default = 4});
  for (const u32 function : {0x31C, 0x71C}) rig.Port(0xBA).Define(function, {.Default = 0x100});
  rig.Alone([] { EXPECT_EQ(MeDevicesPreMemInit(), Status::Success); });

  EXPECT_EQ(me.Heci2.Registers[0x800], 4);
  EXPECT_EQ(me.Heci2.Function.MemoryBase(0x10), std::nullopt);
  EXPECT_EQ(me.Heci3.Registers[0x800], 0);
  EXPECT_EQ(me.Heci3.Function.MemoryBase(0x10), 0xFED1C000);
  EXPECT_EQ(rig.Get<sim::Pci>().At(22, 2).Config[0x54], 3);
  sim::RegisterFile& psf = rig.Port(0xBA);
  EXPECT_THAT((std::array{psf[0x61C], psf[0x41C], psf[0x81C], psf[0x71C], psf[0x31C]}),
              ElementsAre(0, 0x100, 0x100, 0, 0));

  const u32& pmcControl = rig.Get<sim::Pmc>().Pwrm[0x620];
  rig.After([&] {
    MeDisableFunction(MePmcFunction, true);
    EXPECT_EQ(pmcControl, 0x80000000);
    MeDisableFunction(MePmcFunction, false);
    EXPECT_EQ(pmcControl, 0);
  });
}

TEST(MeInitStatus, SaysWhetherSavedDataCanBeTrusted) {
  const struct {
    u32 Status1, Status2;
    bool SkipWait, Drop;
    double WaitMs;
  } cases[] = {{0x245, 0x100, false, false, 0},
               {0x245, 0x110, false, true, 0},
               {0xF0245, 0x100, false, true, 0},
               {0x245, 0, false, true, 53},
               {0x245, 0, true, true, 0}};
  Rig rig;
  sim::RegisterFile& config = rig.Get<sim::Me>().Heci1.Function.Config;
  for (const auto& [status1, status2, skipWait, expected, waitMs] : cases) {
    rig.Policy<MePreMemConfig>().Flags.SkipStatus2Wait = skipWait;
    rig.Alone([&] {
      config[0x40] = status1;
      config[0x48] = status2;
      bool drop = false;
      EXPECT_NEAR(rig.MillisecondsOf([&] { MeCheckInitStatus(drop); }), waitMs, 3);
      EXPECT_EQ(drop, expected);
    });
  }

  rig.Get<sim::Me>().WantsWarmReset = true;
  bool drop = false;
  EXPECT_THAT(rig.After([&] { MeCheckInitStatus(drop); }).Resets, ElementsAre(ResetKind::Warm));
}

class DramInitDone : public testing::Test {
 protected:
  sim::BootResult Run(DramInitStatus status = DramInitStatus::Success) {
    return rig_.After([&] {
      rig_.Get<sim::HostBridge>().Config[0x70] = 0x7E000001;
      rig_.Get<sim::HostBridge>().Config[0x74] = 0x12;
      EXPECT_EQ(MeDramInitDoneFlow(status, 0xCAFE), Status::Success);
    });
  }

  Rig rig_;
  sim::Me& me_ = rig_.Get<sim::Me>();
};

TEST_F(DramInitDone, CarriesTheBaseAndTheStatusUnlessThePolicyForbids) {
  EXPECT_EQ(Run(DramInitStatus::NoMemory).PostCodes().back(), 0x0E21);
  EXPECT_EQ(me_.DramInitDone, 0x110027E0);
  EXPECT_TRUE(rig_.HasPpi<MeDramInitDonePpi>());

  rig_.Policy<MePreMemConfig>().Flags.DramInitDoneStatus = 4;
  Run();
  EXPECT_EQ(me_.DramInitDone, 0x130027E0);

  rig_.Policy<MePreMemConfig>().Flags.SendDramInitDone = 0;
  EXPECT_EQ(Run().PostCodes().back(), 0x0E21);
  EXPECT_EQ(me_.DramInitDone, std::nullopt);
  EXPECT_FALSE(rig_.HasPpi<MeDramInitDonePpi>());
}

TEST_F(DramInitDone, MakesTheResetThatTheMeAsksFor) {
  const std::pair<u8, std::vector<ResetKind>> cases[] = {
      {1, {ResetKind::Warm}}, {2, {ResetKind::Cold}}, {6, {ResetKind::Global}}, {3, {}}};
  for (const auto& [action, resets] : cases) {
    me_.DramInitDoneAction = action;
    EXPECT_EQ(Run().Resets, resets);
  }
}

TEST_F(DramInitDone, AShortOrRefusingAnswerAsksForNothing) {
  for (const std::vector<u8>& answer : {std::vector<u8>{}, {0xF0, 0x81, 0, 0}, {0xF0, 0x81, 0, 1, 1, 0, 0, 0}}) {
    me_.Heci1.OnMessage = [&](const auto&) { me_.Heci1.SendPacket(answer, true); };
    const sim::BootResult result = rig_.After([&] {
      rig_.Get<sim::HostBridge>().Config[0x70] = 1 * MiB;  // the request has a 1 where the action would be
      MeDramInitDoneFlow(DramInitStatus::Success, 0);
    });
    EXPECT_THAT(result.Resets, IsEmpty());
    EXPECT_EQ(result.PostCodes().back(), 0x0EA1);
    EXPECT_TRUE(rig_.HasPpi<MeDramInitDonePpi>());
  }
}

TEST_F(DramInitDone, TheFirmwareTpmGetsItsValueFirstButCannotHoldUpTheMessage) {
  sim::FirmwareTpm& tpm = rig_.Get<sim::FirmwareTpm>();
  Run();
  rig_.Get<sim::Txt>().Registers.Define(0x800, {.Default = 0x70000});
  Run(DramInitStatus::NoMemory);
  EXPECT_THAT(tpm.Handshakes, IsEmpty());

  Run();
  EXPECT_THAT(tpm.Handshakes, ElementsAre(0xCAFE));
  EXPECT_EQ(rig_.FindHob<PttHandshakeHob>()->Value, 0xCAFE);
  EXPECT_EQ(rig_.FindHob<PttHandshakeHob>()->LocalityState, 0x81);

  tpm.GrantsLocality = false;
  Run();
  EXPECT_EQ(tpm.Registers[0x80], 0);
  EXPECT_NE(me_.DramInitDone, std::nullopt);

  tpm.Registers.Define(0, {.Default = 0x82});  // it has been granted already
  Run();
  EXPECT_EQ(tpm.Handshakes.size(), 2);
}

}  // namespace
}  // namespace vey::test
