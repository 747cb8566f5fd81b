/*
 * Checks when TXT setup unlocks memory, leaves it locked, resets the platform or launches the ACM,
 * and what it reports in its HOB. The tests choose the TPM's answer, the secrets in memory and the
 * policy, then call the entry through Trigger or boot the whole image. A native run cannot launch
 * the ACM: it ends with the status text in Launches, which the tests compare. The fixture and the
 * last test use the image engine instead, where the simulated chipset records each launch with its
 * MTRRs, IPIs and processors.
 */
#include "pei/silicon_init/txt/txt.h"

#include "pei/include/silicon_ppis.h"
#include "sim/board/txt.h"
#include "tests/pei/memory_init/untrained_bench.h"
#include "tests/pei/system_agent/sa_bench.h"

namespace vey::test {
namespace {

using testing::ElementsAre;
using testing::Pair;

// Values of the TPM's access register. Bit 7 says that the register is valid, and bit 0 is active
// low: it is clear once a TXT environment has been established, so 0x80 means established and 0x81
// not.
constexpr u8 TpmEstablished = 0x80, TpmNotEstablished = 0x81, TpmNeverValid = 0x00;
constexpr std::string_view Launches = "only the image engine can launch the ACM";

// The processor must support TXT and the policy must enable it; the tests start from both and take
// away what they need to.
sim::BoardFile TxtBoard() {
  sim::BoardFile file = LoadBoard();
  file.Hardware.Processor.HasTxt = true;
  file.Settings.Policy.Get<CpuSecurityPreMemConfig>().Flags.TxtEnable = 1;
  return file;
}

void SetTpmAccess(sim::Board& board, u8 access) {
  // The lambda holds its own copy of the value, because the observer outlives this call. It
  // answers single-byte cycles at this one address and leaves others alone.
  board.Observers.emplace_back([access](sim::Cycle& cycle) {
    if (cycle.Address == 0xFED40000 && cycle.Size == 1) cycle.Value = access;
  });
}

// The marker has to be installed before the entry runs, since the entry decides by it whether TXT
// may be enabled.
void Trigger(bool prerequisite = true) {
  if (prerequisite) InstallMarkerPpi<TxtPrerequisitePpi>();
  TxtNotifyEntry(nullptr, nullptr, nullptr);
}

TEST(Txt, DescribesItselfAndLearnsTheProtectedRangeAtTheEndOfPei) {
  Bench bench(TxtBoard());
  // Small distinct numbers show where each value ends up in the HOB, whose order differs from that
  // of the block.
  bench.Policy<TxtPreMemConfig>() = {{},   0x10, 0x11, 4 * MiB, 0x12, 0x13, 0x14, 0xFFFF1000, sim::Txt::AcmBase,
                                     0x15, 0x16};
  bench.Policy<CpuSecurityPreMemConfig>().Flags.TxtOption = 1;
  bench.RunAfterSiliconInit([] {
    Trigger();
    // Until the end of PEI the HOB carries the base from the policy. The reservation has to change
    // before the marker below is installed, because that is when the base is read again.
    EXPECT_EQ(u64{FindHobData<TxtInfoHob>()->DprBase}, 0x12);
    FindHobData<SaDataHob>()->Reservations[0].Base = 0x7AC00000;
    InstallMarkerPpi<EndOfPeiPhasePpi>();
  });
  const ByteView hob = BytesOf(*bench.FindHob<TxtInfoHob>());
  EXPECT_THAT((ReadAt<std::array<u64, 13>>(hob).value()),
              ElementsAre(0x10, 0x11, 0x7AC00000, 4 * MiB, 0xFFB00000, 0x9000, 0, 0, 0x16, 0x14, 0x13, 0, 0xFFFF1000));
  EXPECT_EQ(ReadAt<u32>(hob, 136), 0x00171800);
  EXPECT_TRUE(bench.HasPpi<TxtPreMemStartPpi>() && bench.HasPpi<TxtPreMemDonePpi>());
}

TEST(Txt, UnlocksMemoryOnlyWhenNoSecretIsAtRisk) {
  enum Outcome { Unlocked, Locked, Launched };
  // The cases with an odd ACM size turn on how many MTRRs cover it. From 0xFFB00000 the first
  // piece can be no larger than 1 MB. For 0x3FF000 bytes that leaves one piece of 2 MB and eight
  // from 512 KB down to 4 KB, ten in all. 0x4FF000 bytes need one more piece of 1 MB, and eleven
  // is too many, so memory stays locked.
  const struct {
    const char* Name;
    u8 Tpm;
    bool Secrets, Prerequisite;
    std::function<void(Bench&, sim::Txt&)> Spoil;
    Outcome Expected;
  } cases[] = {
      {"no secrets", TpmEstablished, false, true, {}, Unlocked},
      {"never established", TpmNotEstablished, true, true, {}, Unlocked},
      {"TPM never valid", TpmNeverValid, true, true, {}, Unlocked},
      {"TPM in the ME", TpmEstablished, true, true,
       [](auto&, auto& txt) { txt.Registers.Define(0x800, {.Default = 0x70000}); }, Unlocked},
      {"secrets", TpmEstablished, true, true, {}, Launched},
      {"secrets, no prerequisite", TpmEstablished, true, false, {}, Launched},
      {"no prerequisite", TpmNotEstablished, false, false, {}, Unlocked},
      {"debug ACM", TpmEstablished, true, true, [](auto&, auto& txt) { txt.DebugAcm = true; }, Locked},
      {"unaligned ACM", TpmEstablished, true, true,
       [](Bench& bench, auto&) { bench.Policy<TxtPreMemConfig>().BiosAcmBase += 0x800; }, Locked},
      {"ten MTRRs", TpmEstablished, true, true, [](auto&, auto& txt) { txt.AcmSize = 0x3FF000; }, Launched},
      {"eleven MTRRs", TpmEstablished, true, true, [](auto&, auto& txt) { txt.AcmSize = 0x4FF000; }, Locked},
  };
  for (const auto& [name, tpm, secrets, prerequisite, spoil, expected] : cases) {
    SCOPED_TRACE(name);
    Bench bench(TxtBoard());
    auto& txt = bench.Board.Get<sim::Txt>();
    txt.SecretsInMemory = secrets;
    SetTpmAccess(bench.Board, tpm);
    // The change is made after the bench exists and before the run; most cases have none, and
    // calling an empty function would throw.
    if (spoil) spoil(bench, txt);
    const auto& unlocks = bench.WatchWrites(sim::Space::Msr, 0x2E6, 1);
    EXPECT_EQ(bench.RunAlone([&] { Trigger(prerequisite); }).Status, expected == Launched ? Launches : Bench::Ended);
    // The comparison with a bool demands exactly one write when unlocked and none otherwise.
    EXPECT_EQ(unlocks.size(), expected == Unlocked);
    // A run that reaches the launch ends there, so its HOB is not judged.
    if (expected == Launched) continue;
    EXPECT_EQ(bench.FindHob<TxtInfoHob>()->Flags.TxtEnabled, prerequisite && expected != Locked);
    EXPECT_EQ(bench.FindHob<TxtInfoHob>()->State.PrerequisiteAbsent, !prerequisite);
  }
}

// TXT stays off in this boot, but the secrets of the last one must be made safe all the same.
TEST(Txt, WithoutThePrerequisiteSecretsLeftByATxtResetStillCallForAGlobalReset) {
  Bench bench(TxtBoard());
  auto& txt = bench.Board.Get<sim::Txt>();
  txt.SecretsInMemory = true;
  txt.TxtResetHappened = true;
  SetTpmAccess(bench.Board, TpmEstablished);
  const auto& unlocks = bench.WatchWrites(sim::Space::Msr, 0x2E6, 1);
  const sim::BootResult result = bench.RunAfterSiliconInit([] { Trigger(/*prerequisite=*/false); });
  // The reset has to come in place of both other ways out: launching the ACM and unlocking memory.
  EXPECT_THAT(result.Resets, ElementsAre(sim::ResetKind::Global));
  EXPECT_THAT(txt.Launches, testing::IsEmpty());
  EXPECT_THAT(unlocks, testing::IsEmpty());
}

// The ACM needs the processor's local APIC enabled, with spurious vector 0xFF.
TEST(Txt, EnablesTheLocalApicInItsMode) {
  for (const bool x2Apic : {false, true}) {
    SCOPED_TRACE(x2Apic);
    Bench bench(TxtBoard());
    sim::Cpu& cpu = bench.Board.Get<sim::Cpu>();
    if (x2Apic) {
      // Bits 11 and 10 of the APIC base register together select x2APIC mode, in which the
      // registers are MSRs: 0x80F takes the place of address 0xFEE000F0.
      cpu.DefineMsr(0x1B, {.Default = 0xFEE00D00});
      cpu.DefineMsr(0x80F, {});
    }
    const auto& memoryMapped = bench.WatchWrites(sim::Space::Memory, 0xFEE000F0, 4);
    const sim::BootResult result = bench.RunAlone([] { Trigger(); });
    EXPECT_THAT(result.Recording.Unclaimed, testing::IsEmpty());
    if (x2Apic) {
      EXPECT_THAT(memoryMapped, testing::IsEmpty());
      // 0x1FF is the enable bit, 0x100, with the vector 0xFF.
      EXPECT_EQ(cpu.MsrValue(0x80F), 0x1FF);
    } else {
      ASSERT_EQ(memoryMapped.size(), 1);
      EXPECT_EQ(memoryMapped[0].Value, 0x1FF);
    }
  }
}

TEST(Txt, DoesWithoutItsConfigBlockAndWithoutSmx) {
  Bench withoutBlock(TxtBoard());
  withoutBlock.Settings.OmittedBlock = TxtPreMemConfig::Id;
  EXPECT_EQ(withoutBlock.RunAlone([] { Trigger(false); }).Status, Bench::Ended);
  EXPECT_EQ(withoutBlock.FindHob<TxtInfoHob>(), nullptr);
  // The done marker must appear even when there was nothing to do and no HOB was built.
  EXPECT_TRUE(withoutBlock.HasPpi<TxtPreMemDonePpi>());

  Bench withoutSmx;
  EXPECT_EQ(withoutSmx.RunAlone([] { Trigger(); }).Status, Bench::Ended);
  // Here the block is present but the processor lacks TXT, so the HOB exists and says so.
  EXPECT_FALSE(withoutSmx.FindHob<TxtInfoHob>()->Flags.ChipsetCapable);
}

TEST(Txt, TheCheckIsLaunchedByErrorCodeOrPolicy) {
  const struct {
    u32 ErrorCode;
    bool Enabled, Always, Launched;
  } cases[] = {{0xC1FFC0BF, true, false, true},
               {0xC00040A0, true, false, false},
               {0, true, true, true},
               {0xC00040B0, false, true, false}};
  Bench bench(TxtBoard());
  for (const auto [errorCode, enabled, always, launched] : cases) {
    bench.Board.Get<sim::Txt>().ErrorCode = errorCode;
    bench.Policy<CpuSecurityPreMemConfig>().Flags = {.TxtEnable = enabled, .AlwaysAcmCheck = always};
    const auto check = [] {
      InstallMarkerPpi<TxtPrerequisitePpi>();
      EXPECT_EQ(TxtLaunchAcmCheck(), Status::Unsupported);
    };
    EXPECT_EQ(bench.RunAlone(check).Status, launched ? Launches : Bench::Ended);
  }
}

// The shipped image with secrets in memory, up to the start of the boot that follows.
class AcmLaunch : public testing::Test {
 protected:
  // Boots the image with TXT secrets in memory and stops it at the second start. The observers go
  // in before Boot, and a new call replaces the previous machine.
  sim::BootResult BootUntilReset(const sim::BoardFile& file, bool afterTxtReset = false) {
    machine_.emplace(file, sim::EngineKind::Image);
    sim::Board& board = machine_->Board;
    board.Get<sim::Txt>().SecretsInMemory = true;
    board.Get<sim::Txt>().TxtResetHappened = afterTxtReset;
    SetTpmAccess(board, TpmEstablished);
    // The first 0x0A00 belongs to the boot under test, the second to the one after the reset.
    // Without the power-off the board would boot on. The counter lives in the lambda, hence
    // mutable.
    board.OnPostCode = [&board, starts = 0](u16 code) mutable {
      if (code == 0x0A00 && ++starts == 2) board.PowerOff();
    };
    return machine_->Boot();
  }

  // The reference points into the machine and ends with the next BootUntilReset.
  const std::vector<sim::Txt::Launch>& Launches() { return machine_->Board.Get<sim::Txt>().Launches; }

  std::optional<sim::Machine> machine_;
};

TEST_F(AcmLaunch, CoversTheAcmParksTheOtherProcessorsAndResets) {
  sim::BoardFile file = TxtBoard();
  file.Settings.Policy.Get<PchGeneralPreMemConfig>().AcpiBase = 0x400;
  const sim::BootResult boot = BootUntilReset(file);
  EXPECT_EQ(boot.Status, "powered off");
  EXPECT_THAT(boot.Resets, ElementsAre(sim::ResetKind::Global));
  EXPECT_THAT(boot.PostCodes(), testing::Contains(0xA07F));
  EXPECT_TRUE(boot.Recording.Unclaimed.empty());

  ASSERT_EQ(Launches().size(), 1);
  const sim::Txt::Launch& launch = Launches()[0];
  EXPECT_EQ(std::tuple(launch.Base, launch.Size, launch.Function), std::tuple(0xFFB00000, 0x9000, 0));
  // The 0x9000 bytes split into 0x8000 and 0x1000, one MTRR each. The 6 in the base is the
  // write-back type, and 0x800 in the mask is the valid bit.
  EXPECT_THAT(launch.Mtrrs, ElementsAre(Pair(0xFFB00006, 0x7F'FFFF8800), Pair(0xFFB08006, 0x7F'FFFFF800)));
  // An INIT to all other processors, two startup IPIs with vector 0xF1, then another INIT, which
  // parks them until the next startup IPI.
  EXPECT_THAT(launch.Ipis, ElementsAre(0xC0500, 0xC06F1, 0xC06F1, 0xC0500));
  EXPECT_EQ(launch.ProcessorsCheckedIn, 7);
}

TEST_F(AcmLaunch, ALoneProcessorSendsNoIpi) {
  sim::BoardFile file = TxtBoard();
  file.Hardware.Processor.Cores = file.Hardware.Processor.ThreadsPerCore = 1;
  BootUntilReset(file);
  ASSERT_EQ(Launches().size(), 1);
  EXPECT_TRUE(Launches()[0].Ipis.empty());
}

TEST_F(AcmLaunch, AfterATxtResetAGlobalResetComesFirst) {
  EXPECT_THAT(BootUntilReset(TxtBoard(), true).Resets, ElementsAre(sim::ResetKind::Global));
  EXPECT_TRUE(Launches().empty());
}

// The check comes at the end of memory init. A native boot saves the data that let the image get there quickly.
TEST(AcmCheck, MemoryInitLaunchesItWhenTheErrorCodeAsks) {
  UntrainedBench bench(TxtBoard());
  ASSERT_TRUE(bench.Boot().Succeeded());
  auto& txt = bench.Board.Get<sim::Txt>();
  // Set only now, because the native boot above could not have launched the ACM.
  txt.ErrorCode = 0xC00040B0;
  bench.Engine = sim::MakeImageEngine(bench.Board);
  bench.Board.OnPostCode = [&](u16 code) {
    if (code == 0x0A00 && !txt.Launches.empty()) bench.Board.PowerOff();
  };
  // The qualified name picks the machine's own Boot instead of the bench's, with the engine just
  // exchanged.
  const sim::BootResult boot = bench.Machine::Boot(sim::PowerEvent::Fast);
  EXPECT_THAT(boot.PostCodes(), testing::IsSupersetOf({0xDD60, 0xA760}));
  EXPECT_THAT(boot.Resets, ElementsAre(sim::ResetKind::Global));
  ASSERT_EQ(txt.Launches.size(), 1);
  const sim::Txt::Launch& launch = txt.Launches[0];
  // Function 7 is the check; the launch that clears secrets uses function 0.
  EXPECT_EQ(std::tuple(launch.Base, launch.Size, launch.Function), std::tuple(0xFFB00000, 0x9000, 7));
  EXPECT_EQ(launch.ProcessorsCheckedIn, 7);
}

}  // namespace
}  // namespace vey::test
