/*
 * Checks the search that gives each PEG lane the transmitter preset with the widest margin, along
 * with its saving, reuse and recovery. SearchBench turns the search on for port 0, and simulated
 * receivers hold a margin for each lane and preset, so a test knows the right answer beforehand. A
 * boot leaves its presets in a HOB and in the saved settings, and later boots on the same bench
 * either reuse them or search again. The tests at the end call the arithmetic directly, without a
 * boot.
 */
#include <cmath>

#include "pei/silicon_init/peg/link.h"
#include "pei/silicon_init/peg/margins.h"
#include "pei/silicon_init/peg/receiver.h"
#include "sim/board/peg_receivers.h"
#include "tests/pei/system_agent/sa_bench.h"

namespace vey::test {
namespace {

using Damage = sim::Peg::Damage;
using testing::Each;
using testing::ElementsAreArray;

// Port 0 searches. The policy's preset is one that the short search never tries.
class SearchBench : public SaBench {
 public:
  // The members below are initialized before this body runs, so Pcie can be used here.
  explicit SearchBench(const sim::BoardFile& file = LoadBoard()) : SaBench(file) {
    SetPegSetting(SaPcieConfig::PortEqMode[0], 2);
    Pcie.PegPresets.Endpoint.fill(PolicyPreset);
  }

  std::array<int, 16> BestPresets() const {
    std::array<int, 16> presets;
    std::ranges::transform(Receivers.Lanes, presets.begin(), &sim::PegReceivers::Lane::BestPreset);
    return presets;
  }

  std::array<u8, 16> SavedPresets() { return FindHob<PegEqualizationHob>()->Presets; }

  // Boots once more and tells a search by its writes to the counter registers. Each call watches
  // with a list of its own, so earlier boots do not count. The boot is a real one and may replace
  // the saved presets.
  bool NextBootSearches() {
    const auto& counterWrites = WatchWrites(sim::Space::Memory, 0xFED85000, 0x1000);
    Run(sim::PowerEvent::Fast);
    return !counterWrites.empty();
  }

  static constexpr u8 PolicyPreset = 1;
  sim::PegReceivers& Receivers = Board.Get<sim::PegReceivers>();
  SaPcieConfig& Pcie = Policy<SaPcieConfig>();
};

// Seed 2 also reverses the lanes, so the presets must follow the physical lanes in the saved data
// as well as on the link.
TEST(PresetSearch, FindsEachLanesPresetAndTheNextBootReusesIt) {
  for (const u32 seed : {1, 2, 3}) {
    sim::BoardFile file = LoadBoard();
    file.Hardware.Seed = seed;
    file.Hardware.Peg.Reversed = seed == 2;
    SearchBench bench(file);
    bench.Run();
    EXPECT_THAT(bench.SavedPresets(), ElementsAreArray(bench.BestPresets()));
    EXPECT_EQ(bench.Peg.PresetInUse, bench.BestPresets());
    EXPECT_EQ(bench.FindHob<PegEqualizationHob>()->EndpointIds[0], 0x00011234);
    EXPECT_FALSE(bench.Host.IsDeviceEnabled(14));

    EXPECT_FALSE(bench.NextBootSearches());
    EXPECT_EQ(bench.Peg.PresetInUse, bench.BestPresets());
    EXPECT_EQ(bench.Peg.Ports[0].Speed, 3);
  }
}

TEST(PresetSearch, BothEnginesSearchAlike) {
  std::vector<u64> digests;
  for (const auto engine : {sim::EngineKind::Image, sim::EngineKind::Native}) {
    sim::Machine machine(LoadBoard(), engine);
    // The board is loaded with mode 0, so setting bits is enough to get mode 2.
    machine.Policy<SaPcieConfig>().Flags.PegSettings |= SaPcieConfig::PortEqMode[0](2);
    machine.Policy<SaPcieConfig>().Flags.PegOffsetCheck = 1;
    machine.Board.OnPostCode = [&](u16 code) {
      // The boot ends here on both engines, so the digests cover the PEG work and nothing that
      // comes later.
      if (code == 0x0A7F) machine.Board.PowerOff();
    };
    digests.push_back(machine.Boot().Recording.Digest);
  }
  EXPECT_EQ(digests[0], digests[1]);
}

TEST(PresetSearch, SavedPresetsAreUsedOnlyWhileTheyHold) {
  SearchBench bench;
  bench.Run();
  // Another card's id makes the saved presets worthless. The search that follows saves the right
  // id again, so the next check depends on the force flag alone.
  bench.Settings.SavedEqualization.EndpointIds[0] ^= 1;
  EXPECT_TRUE(bench.NextBootSearches());
  bench.Pcie.Flags.PegForceSearch = 1;
  EXPECT_TRUE(bench.NextBootSearches());
  bench.Pcie.Flags.PegForceSearch = 0;

  // A preset is kept when a search here could have ended with it: one it tries, or the policy's.
  const auto good = bench.Settings.SavedEqualization.Presets;
  for (const u8 preset : {u8{3}, bench.PolicyPreset}) {
    // Every round starts from the good presets, because the boot of the round before may have
    // saved others.
    bench.Settings.SavedEqualization.Presets = good;
    bench.Settings.SavedEqualization.Presets[1] = preset;
    EXPECT_FALSE(bench.NextBootSearches()) << int{preset};
    // The preset is not the best for the lane, so finding it in use shows that the saved value was
    // taken as it stands.
    EXPECT_EQ(bench.Peg.PresetInUse[1], preset);
  }
  // A preset that the four-preset search never tries, or no preset at all, sends the port to search again.
  for (const u8 preset : {u8{9}, u8{0xEE}}) {
    bench.Settings.SavedEqualization.Presets = good;
    bench.Settings.SavedEqualization.Presets[1] = preset;
    EXPECT_TRUE(bench.NextBootSearches()) << int{preset};
    EXPECT_EQ(bench.Peg.PresetInUse, bench.BestPresets());
  }

  // In mode 4 the port does not search, and the start of the HOB stays zero in place of presets.
  bench.SetPegSetting(SaPcieConfig::PortEqMode[0], 4);
  EXPECT_FALSE(bench.NextBootSearches());
  EXPECT_THAT(BytesOf(*bench.FindHob<PegEqualizationHob>()).first(29), Each(0));
}

TEST(PresetSearch, RunsAgainWhenTheMeCallsSavedDataStale) {
  SearchBench bench;
  bench.Run();
  // The card and its saved presets are unchanged, so this register of device 22 is the only reason
  // to search again.
  bench.Board.Get<sim::Pci>().At(22, 0).Config.Define(0x48, {.Default = 0x110});
  EXPECT_TRUE(bench.NextBootSearches());
}

// The x4 card leaves four lanes to judge, each with its own reason. Lane 0 takes 9 for its margin
// of 300. Lane 1 has a tie between 3 and 8, and 8 wins. Lane 2 loses 7 to the offset check and
// falls back to 5. Lane 3 would take 0 with 400, but lane 0 has no margin there, which rules the
// preset out for the whole port, so it takes 2 with 300.
TEST(PresetSearch, ChoosesByQuickCheckMarginAndOffsetCheck) {
  SearchBench bench(BoardWith({.Cards = {sim::GraphicsCard(3, 4)}}));
  bench.Pcie.Flags.PegSearchPresets = 1;
  bench.Pcie.Flags.PegOffsetCheck = 1;
  auto& lanes = bench.Receivers.Lanes;
  for (auto& lane : lanes) lane.Margin.fill(200);
  lanes[0].Margin[9] = 300;                            // only the long search gets this far
  lanes[1].Margin[8] = lanes[1].Margin[3] = 1000;      // equal scores
  lanes[2].Margin[7] = 400, lanes[2].Margin[5] = 300;  // the widest margin fails the offset check
  lanes[2].OffsetTolerance[7] = 100;
  lanes[3].Margin[0] = 400, lanes[3].Margin[2] = 300;  // the widest margin is with a preset that another lane refuses
  lanes[0].Margin[0] = 0;
  bench.Run();
  EXPECT_THAT(std::span(bench.Peg.PresetInUse).first(4), testing::ElementsAre(9, 8, 5, 2));
  // The offset check moves the receivers' codes, and each lane has to end on the code it had after
  // training.
  for (const auto& lane : lanes) EXPECT_EQ(lane.Codes, lane.TrainedCodes);
}

// The damage strikes when the search goes beyond a lane's margin. A lost speed comes back with
// retraining, and a lost width needs a reset, which is flagged unless the search was forced. If
// the width is gone for good, the search gives up and the policy's preset is saved for all lanes.
TEST(PresetSearch, RecoversALinkThatGivesWay) {
  const struct {
    Damage Kind;
    bool Forced, Flagged, Found;
  } cases[] = {
      {Damage::SpeedUntilRetrain, false, false, true},
      {Damage::WidthUntilReset, false, true, true},
      {Damage::WidthUntilReset, true, false, true},
      {Damage::WidthForGood, false, true, false},
  };
  for (const auto [kind, forced, flagged, found] : cases) {
    SCOPED_TRACE(std::to_underlying(kind));
    SearchBench bench;
    bench.Receivers.BeyondMargin = kind;
    bench.Pcie.Flags.PegForceSearch = forced;
    bench.Run();
    EXPECT_EQ(bench.FindHob<SaStatusHob>()->PegLinkWasReset, flagged);
    if (found) {
      EXPECT_EQ(bench.Peg.PresetInUse, bench.BestPresets());
      EXPECT_EQ(bench.Peg.Ports[0].Width, 16);
    } else {
      EXPECT_THAT(bench.SavedPresets(), Each(bench.PolicyPreset));
    }
  }
}

TEST(PresetSearch, ASoundPortDoesNotHideTheFailureOfAnEarlierOne) {
  SearchBench bench(BoardWith({2, false, {sim::GraphicsCard(), sim::GraphicsCard()}}));
  bench.SetPegSetting(SaPcieConfig::PortEqMode[1], 2);
  bench.Receivers.BeyondMargin = Damage::WidthForGood;
  // Lanes 8 to 15 belong to port 1 and get a wide margin, so its search does well after that of
  // port 0 has failed. The failure still has to count, and even port 1's lanes fall back to the
  // policy's preset.
  for (auto& lane : std::span(bench.Receivers.Lanes).last(8)) lane.Margin.fill(1000);
  bench.Run();
  EXPECT_THAT(bench.SavedPresets(), Each(bench.PolicyPreset));
}

TEST(PresetSearch, APortThatDoesNotSearchKeepsThePolicysPresets) {
  SearchBench bench(BoardWith({2, false, {sim::GraphicsCard(), sim::GraphicsCard()}}));
  bench.Run();
  std::array<int, 16> expected = bench.BestPresets();
  // Only port 0 searches, so the expected values keep its best presets on lanes 0 to 7 and the
  // policy's on the rest.
  std::ranges::fill(std::span(expected).last(8), bench.PolicyPreset);
  EXPECT_EQ(bench.Peg.PresetInUse, expected);
  EXPECT_THAT(bench.SavedPresets(), ElementsAreArray(expected));
}

TEST(PresetArithmetic, RoundsCoefficientsAndInterpolatesOnALogScale) {
  // The three coefficients have to add up to 63, so the middle one takes what rounding leaves.
  // Preset 7 asks for 0.1 and 0.2 of it: 6.3 rounds to 6, 12.6 to 13, and 44 remains.
  EXPECT_EQ(PresetToCoefficients(7, 63), (Coefficients{6, 44, 13}));
  EXPECT_EQ(PresetToCoefficients(9, 63), (Coefficients{10, 53, 0}));
  for (const u32 count : {2, 3, 10, 1000, 40000})
    EXPECT_NEAR(ScaledLog(100 * count), 100 * std::log(count), 3) << count;
  // On a log scale 100 lies halfway between 10 and 1000, so the result is halfway between steps 4
  // and 5, in hundredths: 450. Step 0 has no step before it and gives 0.
  EXPECT_NEAR(InterpolateMarginStep(100, 1000, 10, 5), 450, 1);
  EXPECT_EQ(InterpolateMarginStep(50000, 90000, 45000, 5), 400);
  EXPECT_EQ(InterpolateMarginStep(100, 1000, 10, 0), 0);
}

TEST(AnalogCodes, RunFromEndToEndThroughTheLanesOwn) {
  EXPECT_EQ(AnalogCodeValue(0x8C5), 315);
  const AnalogCodeTable table = BuildAnalogCodeTable(0x801).value();
  // Key 0 is the lane's own code, and each key is one code further up or down. Below 0x800 the
  // next code is 0x001, so 0x000 gets no key.
  for (const auto [key, code] : {std::pair{0, 0x801}, {43, 0xC4C}, {-1, 0x800}, {-2, 0x001}, {-45, 0x44C}}) {
    EXPECT_EQ(table.CodeAt(key), code) << key;
  }
  EXPECT_FALSE(table.Has(44) || table.Has(-46));
  // The search takes the first code that is at least the offset away, so it may go further than
  // asked but not less far.
  EXPECT_EQ(FindOffsetCode(table, 170), 0x81B);   // 15 + 190; the code before it is 165 away
  EXPECT_EQ(FindOffsetCode(table, -170), 0x00B);  // 15 - 180

  const AnalogCodeTable negative = BuildAnalogCodeTable(0x44B).value();
  // The lane's own code is already near the low end, where no code lies another 170 below, so the
  // search fails and does not settle for the last one.
  EXPECT_EQ(FindOffsetCode(negative, -170), Failure(Status::Aborted));
  EXPECT_TRUE(std::ranges::is_sorted(negative.Codes, {}, AnalogCodeValue));
  // A code that has no place in the sequence is refused, as there is nothing to count the keys
  // from.
  EXPECT_EQ(StatusOf(BuildAnalogCodeTable(0x80D)), Status::DeviceError);
}

}  // namespace
}  // namespace vey::test
