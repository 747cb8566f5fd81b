/*
 * Boots whole simulated boards and checks what memory initialization leaves behind: DRAM mode
 * registers, HOBs, post codes and the status reported to the ME. Most tests start with a cold
 * boot, whose saved training record stays in the bench, then change the record, the policy or the
 * hardware and boot again with another power event. The result is compared as a mode name such as
 * "fast", or as an error status when the boot fails. Other tests stop a boot before a given step
 * to look at the live context. The last ones feed random bytes into module data and the saved
 * record, where success or an orderly error is accepted.
 */
#include <random>

#include "base/crc.h"
#include "pei/memory_init/flow/memory_init.h"
#include "sim/board/cpu.h"
#include "sim/board/firmware_tpm.h"
#include "sim/board/host_bridge.h"
#include "sim/board/me.h"
#include "sim/board/memory_ranges.h"
#include "sim/board/spd_builder.h"
#include "sim/board/spd_eeproms.h"
#include "sim/board/test_engine.h"
#include "sim/boardsim/memory_summary.h"
#include "sim/boardsim/spd_dump.h"
#include "tests/pei/memory_init/untrained_bench.h"

namespace vey::test {
namespace {

using enum sim::PowerEvent;
using mem::MemInitContext;
using mem::MemInitStepId;
using testing::AnyOf;
using testing::Contains;
using testing::ElementsAre;

constexpr u32 MchBar = 0xFED10000;
constexpr const char* DeviceError = "EFI_DEVICE_ERROR";

// The status is the low four bits of the top byte. The boot must have sent its report, since
// value() throws when there is none.
u32 DramInitStatus(Bench& bench) { return bench.Board.Get<sim::Me>().DramInitDone.value() >> 24 & 0x0F; }

std::vector<u16> ModeRegisters(Bench& bench, unsigned channel, unsigned rank, std::initializer_list<u8> numbers) {
  std::vector<u16> values;
  for (u8 number : numbers) values.push_back(bench.Board.Get<sim::Dram>().Rank(channel, rank).Now.Mr[number]);
  return values;
}

// The sum leaves out the first 8 bytes, so storing it does not change what it covers. Call this
// after the last change to a record, or the record counts as damaged.
void Reseal(MemInitSaveData& saved) { saved.Crc = Crc32(BytesOf(saved).subspan(8)); }

class EachBoard : public testing::TestWithParam<const char*> {};
INSTANTIATE_TEST_SUITE_P(MemoryInit, EachBoard, testing::ValuesIn(AllBoards));

TEST_P(EachBoard, EveryKindOfBootEndsWithTheDramAsTheColdOneLeftIt) {
  UntrainedBench bench(LoadBoard(GetParam()));
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  // These are copies because the boots below change the DRAM state and build new HOBs.
  const sim::DramRank::State cold = bench.Board.Get<sim::Dram>().Rank(1, 0).Now;
  const MemoryInfoHob info = *bench.FindHob<MemoryInfoHob>();

  for (const auto& [event, mode] : {std::pair{Fast, "fast"}, {Warm, "warm"}, {S3, "s3"}}) {
    SCOPED_TRACE(mode);
    // The marker shows whether memory contents survive: a warm reset and a resume must keep them,
    // while a fast boot must not.
    bench.Memory().Contents[0x123] = 0xA5;
    ASSERT_EQ(bench.ModeAfter(event), mode);
    EXPECT_EQ(bench.Board.Recording().PostCodes.back().Code, 0x55);
    EXPECT_TRUE(bench.Memory().TrafficOk());
    EXPECT_EQ(bench.Memory().Contents[0x123] == 0xA5, event != Fast);
    EXPECT_EQ(bench.Board.Get<sim::Dram>().Rank(1, 0).Now.Mr, cold.Mr);
    EXPECT_EQ(bench.Board.Get<sim::Dram>().Rank(1, 0).Now.VrefDq, cold.VrefDq);
    if (event != S3) EXPECT_THAT(BytesOf(*bench.FindHob<MemoryInfoHob>()), testing::ElementsAreArray(BytesOf(info)));
  }
  // The loop must end with S3, because this line looks at the HOBs of the last boot.
  EXPECT_TRUE(!bench.FindHob<MemoryInfoHob>() && !bench.FindHob<MemInitSaveDataHob>());
  // The resume must leave the next reset to be seen as a warm one.
  EXPECT_EQ(bench.ModeAfter(Warm), "warm");
}

// A mirrored rank has pairs of address and bank pins crossed. The commands must be sent crossed as
// well for these values to arrive.
TEST(JedecInit, Ddr4ModeRegistersReachAMirroredRank) {
  UntrainedBench bench;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  // CL 17 and tWR 18; Rtt_Nom 48; CWL 16 and Rtt_WR 240; Rtt_Park 120.
  EXPECT_THAT(ModeRegisters(bench, 0, 1, {0, 1, 2, 3, 4, 5}),
              ElementsAre(0x0964, 0x0501, 0x04E8, 0x0200, 0x0008, 0x0080));
  // The low seven bits hold the Vref value and range, which training chooses, so they are masked
  // out.
  EXPECT_EQ(ModeRegisters(bench, 0, 1, {6})[0] & ~0x7F, 0x0800);
}

TEST(JedecInit, Ddr3ModeRegisters) {
  UntrainedBench bench(LoadBoard("desktop-ddr3l"));
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  // CL 11 and tWR 12 with the DLL reset bit; CWL 8 and Rtt_WR 60.
  EXPECT_THAT(ModeRegisters(bench, 0, 1, {0, 1, 2, 3}), ElementsAre(0x1D70, 0, 0x0218, 0));
}

TEST(JedecInit, Lpddr3UsesSetBWhenOfferedAndLearnsItsMaker) {
  for (const bool setB : {true, false}) {
    UntrainedBench bench(LoadBoard("mobile-lpddr3"));
    bench.Board.Get<sim::Dram>().OffersWriteLatencySetB = setB;
    bench.Board.Get<sim::Dram>().LpddrMakerCode = 0x06;
    ASSERT_EQ(bench.ModeAfter(Cold), "cold");
    // Bit 6 of MR2 selects set B and turns 0x1E into 0x5E, with a write latency of 14 in place of
    // 9.
    EXPECT_THAT(ModeRegisters(bench, 1, 1, {1, 2, 3, 11}), ElementsAre(0x43, setB ? 0x5E : 0x1E, 1, 4));
    const MemoryInfoHob::Channel& channel = bench.FindHob<MemoryInfoHob>()->Channels[1];
    EXPECT_EQ(u16{channel.Timings[MemoryProfile::Standard].Cwl}, setB ? 14 : 9);
    EXPECT_EQ(u16{channel.Dimms[0].MakerId}, 0xAD00);
  }
}

TEST(DramModel, FailsTrafficAfterAWrongOrderOrLatency) {
  // Each bend alters a register cycle on its way to the board. The first leaves the DRAM without
  // its MR4 command, and the others flip one bit in the writes to 0x4470. The firmware does not
  // notice, so the failure must come from the DRAM model refusing traffic.
  const std::function<void(sim::Cycle&)> bends[] = {
      [](sim::Cycle& cycle) {  // MR4 becomes a second MR5
        if (cycle.Address == MchBar + 0x45C8 && cycle.Value >> 24 == 4) cycle.Value |= 1 << 24;
      },
      [](sim::Cycle& cycle) { cycle.Value ^= cycle.Write && cycle.Address == MchBar + 0x4470 ? 1 << 16 : 0; },
      [](sim::Cycle& cycle) { cycle.Value ^= cycle.Write && cycle.Address == MchBar + 0x4470 ? 1 << 21 : 0; },
  };
  for (const auto& bend : bends) {
    UntrainedBench bench;
    bench.Board.Observers.push_back(bend);
    const sim::BootResult boot = bench.Boot();
    EXPECT_EQ(boot.Status, DeviceError);
    EXPECT_EQ(boot.PostCodes().back(), 0xD5);
  }
}

TEST(BootMode, FollowsWhatHasChangedSinceTheColdBoot) {
  using Change = void (*)(UntrainedBench&);
  // The record is not resealed, so its CRC no longer matches.
  const Change damage = [](UntrainedBench& bench) { bench.Settings.SavedTraining.RegisterSetB[5] ^= 4; };
  const Change otherPolicy = [](UntrainedBench& bench) { ++bench.Policy<MemoryConfig>().PowerDownIdleTime; };
  const Change otherStepping = [](UntrainedBench& bench) {
    ++bench.Settings.SavedTraining.CpuSteppingCode;
    // With a valid CRC again, the stepping is the one thing left to reject the record for.
    Reseal(bench.Settings.SavedTraining);
  };
  const Change forgetful = [](UntrainedBench& bench) { bench.Board.Get<sim::HostBridge>().MchBar[0x5D10] = 0; };
  // A resume cannot fall back to a cold start, because retraining would destroy the contents it is
  // meant to return to. An unusable record is therefore an error on S3, while a changed policy is
  // no obstacle there.
  const struct {
    const char* What;
    Change Apply;
    sim::PowerEvent Event;
    const char* Mode;
    // A 3 is expected for the warm resets that give up memory which was still alive, through a
    // damaged record or FastOnWarm. A controller that has lost its state reports 0.
    u32 DramInitStatus = 0;
  } cases[] = {
      {"damaged record", damage, Fast, "cold"},
      {"damaged record", damage, Warm, "cold", 3},
      {"damaged record", damage, S3, "EFI_NOT_FOUND"},
      {"other policy", otherPolicy, Fast, "cold"},
      {"other policy", otherPolicy, S3, "s3"},
      {"other stepping", otherStepping, S3, "EFI_NOT_FOUND"},
      {"controller lost its state", forgetful, Warm, "fast"},
      {"fast on warm", [](UntrainedBench& bench) { bench.Settings.FastOnWarm = true; }, Warm, "fast", 3},
      {"defaults wanted", [](UntrainedBench& bench) { bench.Settings.BootMode = PiBootMode::DefaultSettings; }, Fast,
       "cold"},
      {"other fuses",
       [](UntrainedBench& bench) { bench.Board.Get<sim::HostBridge>().Config[sim::MemoryRanges::FusesA] ^= 1 << 17; },
       Fast, "cold"},
  };
  for (const auto& [what, apply, event, mode, dramInitStatus] : cases) {
    UntrainedBench bench;
    ASSERT_EQ(bench.ModeAfter(Cold), "cold");
    apply(bench);
    EXPECT_EQ(bench.ModeAfter(event), mode) << what;
    // A boot that failed is judged by its status alone.
    if (bench.Outcome().Error == 0) EXPECT_EQ(DramInitStatus(bench), dramInitStatus) << what;
  }
}

TEST(BootMode, ASwappedDimmEndsXmpAndIsTrainedAfresh) {
  UntrainedBench bench;
  bench.Policy<MemoryConfig>().Profile = MemoryProfile::Xmp1;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  EXPECT_EQ(bench.FindHob<MemoryInfoHob>()->Profile, MemoryProfile::Xmp1);
  ASSERT_EQ(bench.ModeAfter(Fast), "fast");

  auto& spd = bench.Board.Get<sim::SpdEeproms>().Slots[2]->Contents;
  ++spd[328];    // serial number
  // Six units of 125 ps add 750 ps, enough to take 17 clocks of 833 ps to 18.
  spd[24] += 6;  // tAA, by a clock
  EXPECT_THAT(bench.Boot(Fast).PostCodes(), testing::IsSupersetOf({0xDD1B, 0xDD20, 0x55}));
  EXPECT_EQ(bench.FindConfigBlock<MemoryConfig>()->Profile, MemoryProfile::Standard);
  // The changed module is on channel 1, but this rank is on channel 0: both channels run with the
  // slower latency.
  EXPECT_EQ(bench.Board.Get<sim::Dram>().Rank(0, 0).ReadLatency(), 18);
}

// The fallback must happen before the profile is saved and compared. Otherwise the second boot
// would take the request for a changed policy and train again.
TEST(BootMode, AnUnavailableProfileIsTheStandardOneOnEveryBoot) {
  for (const MemoryProfile profile : {MemoryProfile::Xmp2, MemoryProfile{9}}) {
    UntrainedBench bench;
    bench.Policy<MemoryConfig>().Profile = profile;
    EXPECT_EQ(bench.ModeAfter(Cold), "cold");
    EXPECT_EQ(bench.ModeAfter(Fast), "fast");
    EXPECT_EQ(bench.FindHob<MemoryInfoHob>()->Profile, MemoryProfile::Standard);
  }
}

TEST(Retries, AClockThatLocksLowerIsAdoptedButNeverOnResume) {
  for (const auto& [event, mode] : {std::pair{Cold, "cold"}, {Fast, "cold"}, {Warm, "cold"}, {S3, DeviceError}}) {
    UntrainedBench bench;
    bench.Boot();
    bench.Board.Get<sim::HostBridge>().MchBar[0x5E04] = 0;
    // The ratio counts steps of 266.67 MT/s, so 8 gives 2133, one step below 2400.
    bench.Board.Get<sim::MemoryController>().HighestRatio = 8;
    // A resume has to run at the clock its record was trained for, so it fails where the other
    // events train again at the lower one.
    EXPECT_EQ(bench.ModeAfter(event), mode);
    if (event != S3) EXPECT_EQ(sim::SummarizeMemory(bench).DataRate, 2133);
  }
}

TEST(Retries, AClockThatNeverLocksIsTriedFourTimes) {
  UntrainedBench bench;
  bench.Board.Get<sim::MemoryController>().Stuck = sim::MemoryController::Handshake::ClockLock;
  const sim::BootResult boot = bench.Boot();
  EXPECT_EQ(boot.Status, DeviceError);
  EXPECT_THAT(boot.PostCodes(), Contains(0xDD23).Times(4));
  // The final code is that of the failing step, 0xDD23, with bit 7 set.
  EXPECT_EQ(boot.PostCodes().back(), 0xDDA3);
}

TEST(Failures, WithoutMemoryTheMeAndThePlatformAreTold) {
  UntrainedBench bench;
  // Channel 0 is switched off as a whole and channel 1 through its slot, which leaves no DIMM to
  // use.
  bench.Policy<MemoryConfig>().DimmDisable = {DimmDisable::Channel, DimmDisable::Slot0};
  const sim::BootResult boot = bench.Boot();
  EXPECT_EQ(boot.Status, DeviceError);
  EXPECT_EQ(boot.PostCodes().back(), 0xDDFE);
  EXPECT_EQ(DramInitStatus(bench), 1);
  EXPECT_THAT(bench.Outcome().StatusCodes, Contains(0x00051009).Times(2));
}

TEST(Failures, OnlyTheSecurityBlockMayBeMissing) {
  for (const Guid& block : {MemoryConfig::Id, GraphicsPreMemConfig::Id, CpuSecurityPreMemConfig::Id}) {
    UntrainedBench bench;
    bench.Settings.OmittedBlock = block;
    EXPECT_EQ(bench.ModeAfter(Cold), block == CpuSecurityPreMemConfig::Id ? "cold" : "EFI_INVALID_PARAMETER");
  }
}

TEST(Failures, BoardTablesThatAreMissingReadAsZeros) {
  Bench bench(LoadBoard("mobile-lpddr3"));
  const sim::BootResult boot = bench.RunAfterSiliconInit([] {
    MemoryHostCallsConfig& block = *LocateConfigBlock<MemoryHostCallsConfig>().value();
    // Module data of zeros describes no usable module, so the boot ends with the same code as one
    // without DIMMs.
    block.SpdDataPtr = nullptr;
    block.DqByteMapPtr = nullptr;
    block.DqsMapPtr = nullptr;
    block.CompDataPtr = nullptr;
    EXPECT_EQ(mem::MemoryInitMain(), Status::DeviceError);
  });
  EXPECT_EQ(boot.PostCodes().back(), 0xDDFE);
}

TEST(Failures, ABadCellInLowMemoryStopsTheBootOrResetsAFastOne) {
  for (const sim::PowerEvent event : {Cold, Warm, Fast}) {
    UntrainedBench bench;
    bench.Policy<MemoryConfig>().ResetOnFastTestFailure = 1;
    bench.Boot();
    // The cell goes bad only after a good boot, so that the warm and fast boots have a record to
    // start from.
    bench.Memory().StuckHigh[0xFFE] = 1;
    const sim::BootResult boot = bench.Boot(event);
    EXPECT_EQ(boot.Resets.empty(), event != Fast);
    if (event != Fast) EXPECT_EQ(boot.PostCodes().back(), 0xD5);
  }
}

TEST(Ecc, EveryRankIsClearedAndAnErrorIsFatal) {
  UntrainedBench bench(LoadBoard("desktop-ddr3l"));
  sim::TestEngine& engine = bench.Board.Get<sim::TestEngine>();
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  // Eight banks of 65536 rows, each with 128 bursts of 64 bytes, make 4 GiB. The last column is
  // 1024 - 8, where the final burst starts.
  const sim::TestEngine::Coverage whole{.Last = {7, 65535, 1016}, .Bursts = 8 * 65536 * 128};
  EXPECT_THAT((std::array{engine.Covered[0][0], engine.Covered[0][1], engine.Covered[1][0]}), testing::Each(whole));

  engine.FailingChannels = 0b10;
  const sim::BootResult boot = bench.Boot(Fast);
  EXPECT_EQ(boot.Status, DeviceError);
  EXPECT_EQ(boot.PostCodes().back(), 0xDDDC);
}

TEST(Me, GetsItsMemoryOnlyWhenItAsks) {
  const std::pair<std::optional<u32>, u32> cases[] = {{std::nullopt, sim::Me::UmaMb}, {0x20, 0}, {0xFFFFFFFF, 0}};
  for (const auto& [request, sizeMb] : cases) {
    Bench bench;
    // The address is register 0x44 of PCI device 22, function 0, in memory-mapped configuration
    // space. All ones is what an absent device reads as, and it must not be taken for a size.
    bench.Board.Observers.emplace_back([&](sim::Cycle& cycle) {
      if (request && cycle.Address == 0xF80B0044) cycle.Value = *request;
    });
    const auto check = [&](MemInitContext& context) { EXPECT_EQ(context.Inputs.MeUmaMb, sizeMb); };
    // The Ended status proves that the step was reached and the check really ran.
    EXPECT_EQ(bench.RunBeforeStep(mem::MemStepMailboxDdrSettings, check).Status, Bench::Ended);
  }
}

TEST(Txt, LockedMemoryIsReleasedUnlessASecureEnvironmentHasRun) {
  for (const auto& [lockStatus, established, unlocks] :
       {std::tuple{0b100, false, 1}, {0b010, true, 0}, {0b001, false, 0}}) {
    sim::BoardFile file = LoadBoard();
    file.Hardware.Processor.HasTxt = true;
    Bench bench(file);
    bench.Board.Get<sim::Cpu>().DefineMsr(0x2E7, {.Default = static_cast<u64>(lockStatus)});
    bench.Board.Get<sim::FirmwareTpm>().Established = established;
    bench.Policy<CpuSecurityPreMemConfig>().Flags.TxtEnable = 0;
    const auto& writes = bench.WatchWrites(sim::Space::Msr, 0x2E6, 1);
    usize before = 0;
    // Writes made before post code 0xDD00 come from earlier code and must not count, so their
    // number is noted here and subtracted below.
    bench.Board.OnPostCode = [&](u16 code) { before = code == 0xDD00 ? writes.size() : before; };
    bench.RunBeforeStep(mem::MemStepMailboxDdrSettings, [](auto&) {});
    EXPECT_EQ(writes.size() - before, unlocks);
  }
}

TEST(Inputs, AreNormalizedInTheCopyOnly) {
  Bench bench;
  bench.Policy<MemoryConfig>().BclkHz = 100'400'000;
  bench.Policy<MemoryConfig>().TwoPassMode = TwoPassMode::Both;
  bench.Policy<HostBridgePreMemConfig>().TsegHiddenSize = 1 * MiB;
  bench.Policy<GraphicsPreMemConfig>().Flags.StolenSizeCode = 0xF2;
  const auto check = [](MemInitContext& context) {
    EXPECT_EQ(u32{context.Config().BclkHz}, 100'000'000);
    // The caller's block keeps the 100.4 MHz it asked for; the rounding to 100 MHz shows only in
    // the context's copy.
    EXPECT_EQ(u32{context.Inputs.ConfigBlockPtr->BclkHz}, 100'400'000);
    EXPECT_EQ(context.Config().TwoPassMode, TwoPassMode::Off);
    EXPECT_EQ(context.Inputs.TsegMb, 16);
    // Codes from 0xF0 upwards count in steps of 4 MB starting at 4, so 0xF2 is 12 MB.
    EXPECT_EQ(context.Inputs.GraphicsStolenMb, 12);
  };
  EXPECT_EQ(bench.RunBeforeStep(mem::MemStepMailboxDdrSettings, check).Status, Bench::Ended);
}

// The thermal setter and the translators have tests of their own, through the same table.
TEST(Exports, LaterModulesFindTheSmallHelpersInTheirSlots) {
  UntrainedBench bench;
  bench.Policy<MemoryConfig>().DimmDisable = {DimmDisable::None, DimmDisable::Channel};
  bool checked = false;
  bench.BeforeStep = [&](MemInitContext& context, MemInitStepId step) {
    // The hook sees every step, but the checks belong to this one. The flag catches a boot that
    // never gets here, which would otherwise pass without checking anything.
    if (step != mem::MemStepNormalMode) return;
    const MemInitExports& exports = LocateConfigBlock<MemoryHostCallsConfig>().value()->Exports;
    EXPECT_TRUE(exports.IsChannelPopulated(context, 0));
    EXPECT_FALSE(exports.IsChannelPopulated(context, 1));
    EXPECT_EQ(exports.EmptyApiHook(), 0u);
    // Bit 5 is the sign of a six-bit field. 0x20 has it set and is extended to 0xE0 in eight bits,
    // while 0x1F stays as it is.
    EXPECT_EQ(exports.SignExtendField(0x20, 6, 8), 0xE0);
    EXPECT_EQ(exports.SignExtendField(0x1F, 6, 8), 0x1F);
    checked = true;
  };
  EXPECT_EQ(bench.ModeAfter(Cold), "cold");
  EXPECT_TRUE(checked);
}

TEST(MixedModules, ARefusedDdr3ModuleDoesNotStopDdr4) {
  sim::Module refused = sim::BuildModule({.Type = sim::DramType::Ddr3, .Speed = 1600, .DensityGbit = 4});
  refused.Spd[6] = 0;  // 1.5 V only
  sim::BoardFile file = LoadBoard();
  file.Hardware.Slots = {refused, std::nullopt, sim::BuildModule({})};
  Bench bench(file);
  ASSERT_EQ(bench.Boot().PostCodes().back(), 0x55);
  EXPECT_EQ(sim::SummarizeMemory(bench).SizeMb, 8192);
}

TEST(RealModules, BootWithTheirRatedSizeAndTimings) {
  const std::filesystem::path folder = SourceFolder() / "../shared/spd";
  // The dumps live outside the source folder and may be absent, in which case the test is skipped.
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "no dumps in " << folder;
  const std::pair<const char*, std::array<u32, 5>> cases[] = {
      {"MTA4ATF51264HZ-2G3B1", {4096, 2400, 17, 17, 39}},
      {"MT16KTF1G64HZ-1G6P1", {8192, 1600, 11, 11, 28}},
      {"MT8KTF51264HZ-1G9P1", {4096, 1867, 13, 13, 32}},
      {"MT18KSF1G72HZ-1G4E2", {8192, 1333, 9, 9, 28}},  // the controller's shortest tRAS
      {"MT8JTF12864AZ-1G4G1", {}},                      // needs 1.5 V
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    sim::BoardFile file = LoadBoard();
    file.Hardware.Slots = {sim::Module{sim::ReadSpdDump(folder / (std::string(name) + ".hex"))}};
    UntrainedBench bench(file);
    ASSERT_EQ(bench.Boot().PostCodes().back(), expected[0] != 0 ? 0x55 : 0xDDFE);
    if (expected[0] == 0) continue;
    const sim::MemorySummary memory = sim::SummarizeMemory(bench);
    // tRAS is rounded up to whole clocks: 32 ns at 833 ps is 38.4 clocks, so the first module gets
    // 39.
    EXPECT_EQ((std::array{memory.SizeMb, memory.DataRate, memory.Cl, memory.Trcd, memory.Tras}), expected);
  }
}

// The sanitizers are the real judges of these two.
constexpr int HostileRounds = 15;

// Overwrites up to count different bytes, since a place may be hit twice. Half of the hits take a
// random value and the rest exactly 0 or 0xFF, the extremes of a field. The span must not be
// empty, because its size is the divisor.
void Scramble(MutableBytes bytes, int count, std::mt19937& random) {
  while (count-- > 0) bytes[random() % bytes.size()] = random() % 2 ? random() : random() % 2 * 0xFF;
}

void ExpectMemoryOrAnError(UntrainedBench& bench, sim::PowerEvent event) {
  const sim::BootResult boot = bench.Boot(event);
  EXPECT_THAT(boot.Status, AnyOf("EFI_SUCCESS", DeviceError, "EFI_NOT_FOUND", "EFI_OUT_OF_RESOURCES"));
  // A boot may succeed or fail, but success and reported memory must go together.
  EXPECT_EQ(boot.Succeeded(), bench.Outcome().MemoryLength != 0);
}

TEST_P(EachBoard, SurvivesHostileSpdBytes) {
  // A fixed seed gives the same bytes in every run, so a failing round can be repeated.
  std::mt19937 random(1);
  for (int round = 0; round < HostileRounds; ++round) {
    sim::BoardFile file = LoadBoard(GetParam());
    // Bytes 0 to 3 stay intact, so the module still names its own memory type and the damage
    // reaches the code that parses that type.
    Scramble(MutableBytes(file.Hardware.Slots[0]->Spd).subspan(4, 37), 3, random);
    Scramble(MutableBytes(file.Hardware.Slots[0]->Spd).subspan(117), 30, random);
    // The damaged module is left alone on the board, so that no good one can hide its effect.
    file.Hardware.Slots = {file.Hardware.Slots[0]};
    UntrainedBench bench(file);
    bench.Policy<MemoryConfig>().Profile = AllProfiles[round % AllProfiles.size()];
    ExpectMemoryOrAnError(bench, Cold);
  }
}

TEST_P(EachBoard, SurvivesAHostileRecordWithAValidCrc) {
  std::mt19937 random(1);
  UntrainedBench bench(LoadBoard(GetParam()));
  bench.Boot();
  const MemInitSaveData good = bench.Settings.SavedTraining;
  for (int round = 0; round < HostileRounds; ++round) {
    // Each round starts from the good record again, so damage does not pile up.
    MemInitSaveData& saved = bench.Settings.SavedTraining = good;
    Scramble(MutableBytesOf(saved).subspan(offsetof(MemInitSaveData, ControllerStatus)), 40, random);
    Scramble(MutableBytesOf(saved).subspan(offsetof(MemInitSaveData, DataRate)), 2, random);
    // Without a fresh CRC the record would be turned away at once, and the code that uses its
    // fields would not be reached.
    Reseal(saved);
    // Resume and fast boot both work from the saved record, so the rounds alternate between them.
    ExpectMemoryOrAnError(bench, round % 2 == 0 ? S3 : Fast);
  }
}

}  // namespace
}  // namespace vey::test
