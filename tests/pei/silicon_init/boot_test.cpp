/*
 * Boots simulated boards through silicon initialization and judges the result from outside: by the
 * post codes, the resets, the published PPIs and HOBs, and the registers of the simulated devices.
 * Most tests build a rig, change a policy or break something, and then let After run the boot, so
 * such changes have to come first. Where something is broken, the sign of survival is post code
 * 0x0C7F, with which the CPU part ends. Two tests differ: one boots the flash image on a whole
 * machine through its resets, and one stops just before a step of memory init.
 */
#include "sim/board/me.h"
#include "sim/board/pmc.h"
#include "sim/board/spi.h"
#include "tests/pei/silicon_init/rig.h"

namespace vey::test {
namespace {

std::vector<u16> CodesUpToCpuDone(const sim::BootResult& result) {
  std::vector<u16> codes = result.PostCodes();
  // Cuts from the first 0x0C7F on, so codes shown after the CPU part do not matter to the
  // comparison. If the code is absent, nothing is cut.
  codes.erase(std::ranges::find(codes, 0x0C7F), codes.end());
  return codes;
}

TEST(SiliconBoot, EveryBoardShowsItsStepsInOrderAndPublishesEveryPpi) {
  for (const char* board : AllBoards) {
    SCOPED_TRACE(board);
    Rig rig(LoadBoard(board));
    const sim::BootResult result = rig.After();
    EXPECT_THAT(result.Resets, IsEmpty());
    // The match is exact in content and order, so a step that is added, dropped or moved must be
    // reflected here. The PPIs below may come in any order and with others among them.
    EXPECT_THAT(CodesUpToCpuDone(result),
                ElementsAre(0x0B00, 0x0B02, 0x0B7F, 0x0E03, 0x0E23, 0x0B48, 0x0B49, 0x0B4A, 0x0B4D, 0x0B50, 0x0B15,
                            0x0B52, 0x0B55, 0x0C20, 0x0C2F, 0x0C3F, 0x0C4F, 0x0C5F, 0x0C0A, 0x0C14, 0x0C6F, 0x0C26));
    EXPECT_THAT(rig.Outcome().Ppis,
                testing::IsSupersetOf({ResetListenerPpi::Id, WatchdogPpi::Id, PchResetPpi::Id, Reset2Ppi::Id,
                                       SpiFlashPpi::Id, HeciPpi::Id, Smbus2Ppi::Id}));
    const auto* versions = rig.FindHob<ChipsetInitVersionHob>();
    // Ends the test on a missing HOB, since the next line reads through the pointer.
    ASSERT_NE(versions, nullptr);
    EXPECT_EQ(+versions->MeVersion, +versions->TableVersion);
  }
}

TEST(SiliconBoot, TheShippedImageResetsFromFlashAndServesALaterModule) {
  sim::Machine machine(LoadBoard(), sim::EngineKind::Image);
  machine.Settings.OmittedBlock = MemoryConfig::Id;  // no memory init
  machine.Policy<CpuPreMemConfig>().Flags.ActiveCores = 1;
  machine.Policy<CpuOverclockConfig>() = {.Flags = {.Enable = 1, .Domain0Limit = 3}, .CoreMaxRatio = 40};
  // Gives the boot a defined end once the survey has been collected, which the status below
  // confirms.
  machine.Settings.PowerOffAfterSurvey = true;
  machine.Settings.BistResult = 0x42;
  u8 eeproms = 0;
  for (unsigned slot = 0; slot < sim::SlotCount; ++slot) {
    // Sets one bit per occupied slot, so DIMMs in slots 0 and 2 would give 0b101. Taking the mask
    // from the board's description keeps the expectation right if its population changes.
    eeproms |= machine.Board.Description().Slots[slot].has_value() << slot;
  }

  const sim::BootResult result = machine.Boot();
  EXPECT_EQ(result.Status, "powered off");
  // The boot passes through two resets, cold and then warm, so what is checked below was gathered
  // after the machine had started again.
  EXPECT_THAT(result.Resets, ElementsAre(sim::ResetKind::Cold, sim::ResetKind::Warm));
  const platform::Survey survey = machine.Outcome().Survey;
  EXPECT_THAT(survey.FlashId, ElementsAre(0x7E, 0x40, 0x16));
  EXPECT_EQ(survey.BiosBase, 0x200000);
  EXPECT_EQ(survey.BiosSize, 0x600000);
  EXPECT_EQ(survey.MeStatus, 0x80);
  EXPECT_EQ(survey.MeChipsetInitVersion, 0x2D00);
  EXPECT_EQ(survey.SpdEeproms, eeproms);
  EXPECT_EQ(machine.FindHob<ApicBistHob>()->Bist, 0x42);
  EXPECT_THAT(machine.Outcome().StatusCodes, Contains(0x00011004));
}

// An absent ME shows its own code, 0x0E83, and gets no HECI PPI. A silent one shows 0x0E23 just as
// a healthy one does, so there the missing version HOB is what tells them apart.
TEST(SiliconBoot, GoesOnWithoutTheMe) {
  Rig absent(BoardWith("me-absent"));
  EXPECT_THAT(absent.After().PostCodes(), testing::IsSupersetOf({0x0E83, 0x0B55, 0x0C7F}));
  EXPECT_FALSE(absent.HasPpi<HeciPpi>());

  Rig silent(BoardWith("me-silent"));
  EXPECT_THAT(silent.After().PostCodes(), testing::IsSupersetOf({0x0E23, 0x0B55, 0x0C7F}));
  EXPECT_EQ(silent.FindHob<ChipsetInitVersionHob>(), nullptr);
}

TEST(SiliconBoot, AMissingBlockCostsOnlyItsOwnWork) {
  for (const Guid& block :
       {MePreMemConfig::Id, SmbusConfig::Id, PchGeneralPreMemConfig::Id, WatchdogConfig::Id, HsioPcieConfig::Id,
        PcieRootPortPreMemConfig::Id, DebugInterfaceConfig::Id, HpetIoApicConfig::Id, Port80DecodeConfig::Id,
        ChipsetInitConfig::Id, HsioSataConfig::Id, CpuPreMemConfig::Id, CpuOverclockConfig::Id}) {
    SCOPED_TRACE(block.Data1);
    // A new rig for each block, so exactly one block is missing from any boot.
    Rig rig;
    rig.Settings.OmittedBlock = block;
    EXPECT_THAT(rig.After().PostCodes(), Contains(0x0C7F));
    // Comparing with the block's identity checks both directions: the PPI must be missing when its
    // own block is, and present when another one is.
    EXPECT_EQ(rig.HasPpi<HeciPpi>(), block != MePreMemConfig::Id);
    EXPECT_EQ(rig.HasPpi<Smbus2Ppi>(), block != SmbusConfig::Id);
    EXPECT_EQ(rig.Get<sim::Spi>().Registers[0xF0], 1) << "the straps are locked";
  }
}

TEST(SiliconBoot, SurvivesTheFailureOfAnyAllocation) {
  // One allocation fails per boot, the one with this number, and those after it succeed again. The
  // loop thus moves the failure through the first twelve requests.
  for (u32 request = 1; request <= 12; ++request) {
    Rig rig;
    rig.Settings.FailingAllocation = request;
    EXPECT_THAT(rig.After().PostCodes(), Contains(0x0C7F)) << request;
  }
}

TEST(SiliconBoot, WithoutAPmcNothingGoesToItsWindows) {
  Rig rig;
  // Hides the function before the boot starts, so the code finds no PMC when it looks for one.
  rig.Get<sim::Pmc>().Function.Visible = [] { return false; };
  // The list fills during the boot below, so the watch must be set first and held by reference.
  const auto& clock = rig.WatchWrites(sim::Space::Io, 0x74, 2);
  EXPECT_THAT(rig.After().PostCodes(), Contains(0x0C7F));
  EXPECT_THAT(clock, IsEmpty());
}

// The platform then publishes the boot mode first, so memory init must hold back until TXT has done its part.
TEST(SiliconBoot, MemoryInitCanBeMadeToWaitForTxt) {
  Rig rig;
  rig.Policy<HostBridgePreMemConfig>().Flags.MemInitAfterTxt = 1;
  bool txtDone = false;
  // Runs just before the first memory init work that is of interest here and asks whether both
  // PPIs exist by then. Finding the boot mode alone would not show that TXT had finished.
  const sim::BootResult result = rig.RunBeforeStep(mem::MemStepMailboxDdrSettings, [&](auto&) {
    txtDone = LocatePpi<TxtPreMemDonePpi>().has_value() && LocatePpi<MasterBootModePpi>().has_value();
  });
  // Shows that the boot did reach the step. Without this, a flag that stayed false could not be
  // told from a callback that was not called.
  EXPECT_EQ(result.Status, Bench::Ended);
  EXPECT_TRUE(txtDone);
}

}  // namespace
}  // namespace vey::test
