// A training record that a later boot reads back asks the hardware for no more than a cold boot would.
#include <functional>

#include "base/crc.h"
#include "sim/board/dimm_supply.h"
#include "tests/pei/memory_init/untrained_bench.h"

namespace vey::test {
namespace {

using enum sim::PowerEvent;
using enum MemoryProfile;

// The sum covers all but the first 8 bytes. Crc has to lie within those, or storing it would
// change the data it covers.
void Reseal(MemInitSaveData& saved) { saved.Crc = Crc32(BytesOf(saved).subspan(8)); }

// One way to spoil a record. The text is the label shown when a case fails.
struct Tamper {
  const char* What;
  std::function<void(MemInitSaveData&)> Apply;
};
// GoogleTest finds this by the argument's type and prints the label instead of the raw bytes of
// the struct.
void PrintTo(const Tamper& tamper, std::ostream* out) { *out << tamper.What; }

// These helpers return references into the record, so a tamper changes it in place. All three look
// at channel 0: the standard profile's timings, the first DIMM, and one rank of that DIMM.
TimingSet& Timings(MemInitSaveData& saved) { return saved.Channel[0].Timings[Standard]; }
DimmOutput& FirstDimm(MemInitSaveData& saved) { return saved.Channel[0].Dimms[0]; }
std::array<u16, 8>& Mrs(MemInitSaveData& saved, u8 rank = 0) { return FirstDimm(saved).ModeRegisters[rank].Mr; }

// On the stock board: DDR4-2400 in the standard profile, three modules without ECC, DIMM 1 of channel 0 has one rank.
const Tamper Tampers[] = {
    {"the supply at 2000 mV in every profile", [](auto& saved) { saved.ProfileVdd.Values.fill(2000); }},
    {"the supply of the standard profile at 1350 mV", [](auto& saved) { saved.ProfileVdd[Standard] = 1350; }},
    {"the supply of an XMP profile raised", [](auto& saved) { saved.ProfileVdd[Xmp1] += 100; }},
    {"a clock ratio two steps up", [](auto& saved) { saved.Ratio += 2; }},
    {"a faster data rate and tCK",
     [](auto& saved) {
       // The two values agree, as two transfers per clock at 2667 MT/s make a clock of 750000 fs.
       // The record is consistent in itself and can be caught only against the other limits.
       saved.DataRate = 2667;
       saved.Tck = 750000;
     }},
    {"the other reference clock", [](auto& saved) { saved.RefClk = ReferenceClock::Mhz100; }},
    {"an odd ratio", [](auto& saved) { saved.OddRatio = 1; }},
    {"CL two clocks short", [](auto& saved) { Timings(saved).Cl -= 2; }},
    {"tRCD and tRP three clocks short", [](auto& saved) { Timings(saved).TrcdTrp -= 3; }},
    {"tRFC halved", [](auto& saved) { Timings(saved).Trfc /= 2; }},
    {"tREFI doubled", [](auto& saved) { Timings(saved).Trefi *= 2; }},
    {"tWR of a profile that does not run short", [](auto& saved) { saved.Channel[1].Timings[UserDefined].Twr -= 4; }},
    {"a 3N command rate", [](auto& saved) { Timings(saved).NMode = 3; }},
    {"CWL above CL", [](auto& saved) { Timings(saved).Cwl = Timings(saved).Cl + 1; }},
    {"a DIMM's own tFAW short", [](auto& saved) { FirstDimm(saved).Timings[Standard].Tfaw -= 4; }},
    {"a DIMM twice its size", [](auto& saved) { FirstDimm(saved).SizeMb *= 2; }},
    {"a DIMM with more rows", [](auto& saved) { FirstDimm(saved).Rows *= 2; }},
    {"a rank that is not fitted", [](auto& saved) { saved.Channel[0].ValidRankMask |= 0b1000; }},
    {"a DIMM's second rank without its first", [](auto& saved) { saved.Channel[0].ValidRankMask &= ~1; }},
    {"a fitted DIMM called disabled, its ranks kept, mirrored",
     [](auto& saved) {
       // The rank mask still names this DIMM's ranks, so code that trusts the status alone would
       // skip a module that is in fact driven.
       FirstDimm(saved).Status = Presence::Disabled;
       FirstDimm(saved).Mirrored ^= 1;
     }},
    {"ECC on modules without it",
     [](auto& saved) {
       // All three places tell the same story, so comparing the record with itself finds nothing;
       // only the modules contradict it.
       saved.EccEnabled = 1;
       FirstDimm(saved).EccCapable = 1;
       FirstDimm(saved).DataWidth = 9;
     }},
    {"an XMP profile that the modules lack", [](auto& saved) { saved.XmpMask = 0b11; }},
    {"another technology", [](auto& saved) { saved.DdrType = DdrTechnology::Ddr3; }},
    {"a DRAM maker's quirk", [](auto& saved) { saved.VendorQuirk.Flags[2] = 1; }},
    // The mode-register shadows, which a fast boot sends to the devices as they stand (DDR4 layouts).
    {"MR0 with another CAS latency", [](auto& saved) { Mrs(saved)[0] ^= 0x10; }},
    {"MR0 of the second rank with a shorter write recovery", [](auto& saved) { Mrs(saved, 1)[0] ^= 0x200; }},
    {"MR1 with the DLL off", [](auto& saved) { Mrs(saved)[1] &= ~1; }},
    {"MR1 with a drive strength that has no code", [](auto& saved) { Mrs(saved)[1] |= 0x6; }},
    {"MR2 with another CAS write latency", [](auto& saved) { Mrs(saved)[2] ^= 0x08; }},
    {"MR2 with an Rtt_WR that has no code", [](auto& saved) { Mrs(saved)[2] |= 0xE00; }},
    {"MR3 with another write command latency", [](auto& saved) { Mrs(saved)[3] ^= 0x200; }},
    {"MR4 without temperature-controlled refresh", [](auto& saved) { Mrs(saved)[4] ^= 0x8; }},
    {"MR5 with a bit that no writer sets", [](auto& saved) { Mrs(saved)[5] |= 0x2000; }},
    {"MR6 with another tCCD_L", [](auto& saved) { Mrs(saved)[6] ^= 0x400; }},
    {"MR6 with a VrefDQ off the trainer's scale", [](auto& saved) { Mrs(saved)[6] |= 0x3F; }},
    {"a device's VrefDQ off the trainer's scale",
     [](auto& saved) { FirstDimm(saved).ModeRegisters[0].DeviceMr6[3] = 0x3F; }},
    {"MR7 written", [](auto& saved) { Mrs(saved)[7] = 1; }},
    {"a shadow of the other channel", [](auto& saved) { saved.Channel[1].Dimms[0].ModeRegisters[0].Mr[0] ^= 0x10; }},
    {"an address outside the list's field",
     [](auto& saved) {
       // The count makes the entry live. Without it the address in slot 0 would not be in use.
       saved.RefreshSettings.Count = 1;
       saved.RefreshSettings.Addresses[0] = u64{1} << 62;
     }},
};

class ResealedRecord : public testing::TestWithParam<Tamper> {};
INSTANTIATE_TEST_SUITE_P(FastBoot, ResealedRecord, testing::ValuesIn(Tampers));

// A cold boot makes a good record, one thing in it is changed, and a fast boot must then reject it
// and train again. The result has to match the first boot in supply voltage, and memory traffic
// has to be in order.
TEST_P(ResealedRecord, IsRefusedAndTheBoardSeesWhatAColdBootGives) {
  UntrainedBench bench;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  const sim::DimmSupply& supply = bench.Board.Get<sim::DimmSupply>();
  const unsigned coldMv = supply.Millivolts();
  // Pins the baseline, so that the comparisons below cannot pass on a voltage that was wrong from
  // the start.
  ASSERT_EQ(coldMv, 1200u);

  GetParam().Apply(bench.Settings.SavedTraining);
  // Must come after the change. With a stale checksum the record would be refused for that alone,
  // and the check of its contents would not be reached.
  Reseal(bench.Settings.SavedTraining);
  const sim::BootResult boot = bench.Boot(Fast);
  ASSERT_TRUE(boot.Succeeded()) << boot.Status;
  // Refused by the fast boot check, and trained afresh.
  EXPECT_THAT(boot.PostCodes(), testing::IsSupersetOf({0xDD1B, 0xDD20, 0xDD42}));
  EXPECT_EQ(bench.FindHob<MemInitPlatformDataHob>()->BootMode, MemInitBootMode::Cold);
  EXPECT_EQ(supply.Millivolts(), coldMv);
  // The end value is not enough: a supply raised for a moment and then set back by the retraining
  // would pass the line above, but the peak keeps it.
  EXPECT_EQ(supply.PeakMv(), coldMv);
  EXPECT_THAT(boot.EndState, testing::IsEmpty());
  EXPECT_TRUE(bench.Memory().TrafficOk());
}

// The counterpart to the refusals: a check that is too strict would turn the record of an ordinary
// boot away and cost a full training each time.
TEST(OwnRecord, ReplaysOnAFastBootEvenResealedAndWithTheCommandRateTrainingChose) {
  UntrainedBench bench;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  // A copy, because the record in Settings is edited further down.
  const MemInitSaveData good = bench.Settings.SavedTraining;
  EXPECT_EQ(bench.ModeAfter(Fast), "fast");
  EXPECT_EQ(bench.Board.Get<sim::DimmSupply>().PeakMv(), 1200u);

  // 1N in the record: the capability check sets 2N again, as it does on a cold boot.
  bench.Settings.SavedTraining = good;
  Timings(bench.Settings.SavedTraining).NMode = 1;
  Reseal(bench.Settings.SavedTraining);
  EXPECT_EQ(bench.ModeAfter(Fast), "fast");
}

// Warm and S3 boots read no SPD. What they take from the record must still be what the fuses and the policy allow: the
// clock, and the address list that they program as the controller enters normal mode.
const Tamper ResumeTampers[] = {
    {"a clock ratio beyond the limits", [](auto& saved) { saved.Ratio = 15; }},
    {"an address outside the list's field",
     [](auto& saved) {
       // The same change as in the fast boot list, needed again because these boots take a
       // different path to the check.
       saved.RefreshSettings.Count = 1;
       saved.RefreshSettings.Addresses[0] = u64{1} << 62;
     }},
};

class ResumedRecord : public testing::TestWithParam<Tamper> {};
INSTANTIATE_TEST_SUITE_P(WarmAndS3, ResumedRecord, testing::ValuesIn(ResumeTampers));

// A warm boot can fall back to cold training. A resume cannot, since the sleeping system's data is
// in that memory, so it has to end in an error.
TEST_P(ResumedRecord, IsRefusedWhileOurOwnReplays) {
  for (const auto& [event, refused, kept] : {std::tuple{Warm, "cold", "warm"}, {S3, "EFI_DEVICE_ERROR", "s3"}}) {
    UntrainedBench bench;
    ASSERT_EQ(bench.ModeAfter(Cold), "cold");
    const MemInitSaveData good = bench.Settings.SavedTraining;
    GetParam().Apply(bench.Settings.SavedTraining);
    Reseal(bench.Settings.SavedTraining);
    EXPECT_EQ(bench.ModeAfter(event), refused);

    // With the untouched record and another cold boot, the same event now replays. The refusal
    // above was therefore due to the change and not to the kind of boot.
    bench.Settings.SavedTraining = good;
    ASSERT_EQ(bench.ModeAfter(Cold), "cold");
    EXPECT_EQ(bench.ModeAfter(event), kept);
  }
}

}  // namespace
}  // namespace vey::test
