/*
 * Fits simulated memory modules into a context, runs SpdProcessingStep on it and compares the
 * chosen data rate, voltage, clock counts and status with figures worked out by hand. The fixture
 * supplies a context with valid wiring, and a test then fits modules, patches single SPD bytes and
 * sets configuration or registers before it runs the step. Slots 0 and 1 belong to the first
 * channel, slots 2 and 3 to the second. The step writes its results, and even the profile it fell
 * back to, into the same context, so loops start each case with a new one. Two further tests check
 * the frequency table and the ratio conversions without the fixture.
 */
#include "pei/memory_init/spd/frequency.h"
#include "pei/memory_init/spd/spd_processing.h"
#include "tests/pei/memory_init/lone_context.h"

namespace vey::mem {
namespace {

using enum sim::DramType;
using enum ReferenceClock;
using testing::ElementsAre;

using Patches = std::vector<std::pair<u16, u8>>;

// Leaves everything to the defaults of ModuleSpec. The expectations below depend on these being
// DDR4 at 2400 MT/s with a tAA of 14.16 ns, so a changed default breaks many rows at once.
constexpr sim::ModuleSpec Ddr4Module{};
constexpr sim::ModuleSpec Ddr3Module{.Type = Ddr3, .Speed = 1600, .Ranks = 2, .DensityGbit = 4};
constexpr sim::ModuleSpec Lpddr3Module{.Type = Lpddr3, .Speed = 2133, .DeviceWidth = 32};
constexpr sim::ModuleSpec XmpModule{.Speed = 2133, .XmpSpeed = 2666};

// Edits the image that Fit returned by reference, so the change lands in the fitted module. The
// pairs are applied in order, and no checksum is recomputed afterwards.
void Patch(SpdImage& spd, const Patches& patches) {
  for (const auto& [byte, value] : patches) spd[byte] = value;
}

// With fuses that allow 2667 MT/s, and straight LPDDR3 wiring.
class SpdTest : public testing::Test {
 protected:
  SpdTest() { Renew(); }

  // Invalidates references taken from an earlier Context() or Renew(), so loops have to fetch
  // theirs again in each round.
  LoneContext& Renew() {
    // Destroys the old context before the new one is built. Plain assignment would construct the
    // second while the first is still alive.
    context_.reset();
    context_ = std::make_unique<LoneContext>();
    for (ChannelInput& channel : context_->Inputs.Channels) {
      // An identity map that names the bytes 0 to 7 once each. The step checks these maps for
      // LPDDR3, and a test below puts an 8 here to be refused.
      channel.DqsMap = {0, 1, 2, 3, 4, 5, 6, 7};
      channel.CaByteMap = {0x0F, 0xF0, 0x00, 0xF0, 0x0F, 0xF0, 0x0F};
    }
    return *context_;
  }
  LoneContext& Context() { return *context_; }

  // NMode, CL, CWL, tFAW, tRAS, tRCD/tRP, tREFI, tRFC, tRFC2, tRFC4, tRPab, tRRD, tRRD_L, tRRD_S, tRTP, tWR, tWTR,
  // tWTR_L, tWTR_S
  using Clocks = std::array<u16, 19>;
  // Copies 19 consecutive 16-bit values out of the first channel's TimingSet, starting at NMode.
  // This works only while those fields stay adjacent and in the order listed above; a field
  // inserted among them shifts the values compared in several tests.
  Clocks SelectedClocks() { return *ReadAt<Clocks>(BytesOf(Context().Timings(0)), offsetof(TimingSet, NMode)); }

 private:
  std::unique_ptr<LoneContext> context_;
};

TEST_F(SpdTest, DerivesEveryTimingOfEachTechnology) {
  // The DDR3 row is easy to check by hand, since its clock is 1.25 ns: 13.75 ns gives CL 11, 15 ns
  // gives tWR 12, 260 ns gives tRFC 208 and 7.8 us gives tREFI 6240. A zero marks a timing that
  // the technology does not fill in, such as tRFC2 outside DDR4.
  const std::tuple<sim::ModuleSpec, u32, u32, Clocks> cases[] = {
      {Ddr4Module, 2400, 1200, {1, 17, 16, 26, 39, 17, 9364, 420, 312, 192, 0, 12, 6, 4, 9, 18, 0, 9, 3}},
      {Ddr3Module, 1600, 1350, {1, 11, 8, 24, 28, 11, 6240, 208, 0, 0, 0, 5, 0, 0, 6, 12, 6, 0, 0}},
      {Lpddr3Module, 2133, 1200, {1, 16, 9, 54, 45, 20, 4158, 224, 0, 0, 23, 11, 0, 0, 8, 16, 8, 8, 3}},
  };
  for (const auto& [module, dataRate, vdd, clocks] : cases) {
    Renew().Fit(0, module);
    ASSERT_EQ(SpdProcessingStep(Context()), MemStatusSuccess);
    EXPECT_EQ(Context().Outputs.DataRate, dataRate);
    EXPECT_EQ(Context().VddMv(), vdd);
    EXPECT_EQ(SelectedClocks(), clocks);
  }
}

TEST_F(SpdTest, Lpddr3InTheDdr3LayoutKeepsItsFixedTimes) {
  // At 1.25 ns the fixed times come out as tFAW 40 for 50 ns, tRRD 8 for 10 ns and tRAS 34 for 42
  // ns, rounded up from 33.6. The refresh interval of 3120 clocks is half of what DDR3 gets at the
  // same rate.
  Patch(Context().Fit(0, {.Type = Ddr3, .Speed = 1600, .DeviceWidth = 16}),
        {{2, 0xF1}, {4, 0x85}, {6, 4}, {8, 0x0B}, {39, 130}});
  ASSERT_EQ(SpdProcessingStep(Context()), MemStatusSuccess);
  EXPECT_TRUE(Context().IsLpddr3() && Context().Outputs.SpdDensityFlag);
  EXPECT_FALSE(Context().Outputs.EccEnabled);  // whatever the image claims
  EXPECT_EQ(SelectedClocks(), (Clocks{1, 11, 7, 40, 34, 11, 3120, 280, 0, 0, 13, 8, 0, 0, 6, 12, 6, 0, 0}));
}

TEST_F(SpdTest, TheSlowestDimmSetsThePaceAndEccNeedsThemAll) {
  LoneContext& context = Context();
  context.Fit(1, {.Speed = 2666, .Ranks = 2, .DensityGbit = 4, .Ecc = true, .Mirrored = true});
  context.Fit(2, {.Speed = 2133, .DeviceWidth = 16});
  // This module is dropped rather than failing the step, because two usable ones remain.
  Patch(context.Fit(3, Ddr4Module), {{4, 0x05}});  // no bank groups
  ASSERT_EQ(SpdProcessingStep(context), MemStatusSuccess);

  EXPECT_EQ(context.Outputs.DataRate, 2133);
  // At 2133 MT/s a clock is 0.938 ns: 14.25 / 0.938 = 15.2, rounded up to 16, and 30 / 0.938 =
  // 31.98, rounded up to 32. Each limit comes from a different module, so neither module alone
  // would give this pair.
  EXPECT_EQ(u16{context.Timings(0).Cl}, 16);    // 14.25 ns of the first
  EXPECT_EQ(u16{context.Timings(0).Tfaw}, 32);  // 30 ns of the second
  EXPECT_FALSE(context.Outputs.EccEnabled);
  // A slot owns two mask bits, so the two ranks in the second slot are bits 2 and 3, and the empty
  // first slot leaves bits 0 and 1 clear.
  EXPECT_EQ(context.Channel(0).ValidRankMask, 0b1100);
  EXPECT_EQ(context.Channel(1).ValidRankMask, 0b0001);
  const DimmOutput& dimm = context.Dimm(0, 1);
  // The size follows from the geometry: 32768 rows x 1024 columns x 16 banks x 8 bytes is 4096 MB
  // a rank, and there are two ranks.
  EXPECT_THAT((std::array<u32, 6>{dimm.SizeMb, dimm.Rows, dimm.Columns, dimm.Banks, dimm.BankGroups, dimm.Mirrored}),
              ElementsAre(8192, 32768, 1024, 4, 4, 1));
  EXPECT_EQ(Presence{context.Dimm(1, 1).Status}, Presence::Disabled);
}

TEST_F(SpdTest, RefusesWhatItCannotDrive) {
  // Every row spoils a module that is otherwise accepted. A registered module has a status of its
  // own; the other faults merely disable the DIMM, and the step fails because no second one is
  // there to carry on. In the 800 MT/s row, 21 units of 0.125 ns make a clock of 2.625 ns, longer
  // than the 2.5 ns of the slowest rate.
  const std::tuple<const char*, sim::ModuleSpec, Patches, MemInitStatus> cases[] = {
      {"registered", Ddr4Module, {{3, 1}}, MemStatusUnsupportedModule},
      {"1.5 V only", Ddr3Module, {{6, 0}}, MemStatusNoUsableDimm},
      {"DDR4's ECC SO-DIMM type on DDR3", Ddr3Module, {{3, 9}}, MemStatusNoUsableDimm},
      {"four ranks", Ddr4Module, {{12, 0x19}}, MemStatusNoUsableDimm},
      {"32-bit bus", Ddr4Module, {{13, 2}}, MemStatusNoUsableDimm},
      {"512 MB", Ddr4Module, {{4, 0x81}}, MemStatusNoUsableDimm},
      {"no such density", Ddr4Module, {{4, 0x8D}}, MemStatusNoUsableDimm},
      {"4096 columns on a desktop", Ddr4Module, {{5, 0x23}}, MemStatusNoUsableDimm},
      {"reserved activate count", Ddr4Module, {{7, 7}}, MemStatusNoUsableDimm},
      {"timebases divided by zero", Ddr3Module, {{9, 0x10}, {11, 0}}, MemStatusNoUsableDimm},
      {"slower than 800 MT/s", Ddr3Module, {{12, 21}}, MemStatusNoUsableDimm},
      {"no CAS latency", Ddr4Module, {{20, 0}, {21, 0}, {22, 0}}, MemStatusNoUsableDimm},
  };
  for (const auto& [what, module, patches, status] : cases) {
    Patch(Renew().Fit(0, module), patches);
    EXPECT_EQ(SpdProcessingStep(Context()), status) << what;
  }
}

TEST_F(SpdTest, RefusesWhatThePlatformGetsWrong) {
  const std::pair<void (*)(LoneContext&), MemInitStatus> cases[] = {
      {[](LoneContext& context) { context.Fit(2, Ddr3Module); }, MemStatusMixedDdrTypes},
      {[](LoneContext& context) { context.Inputs.Channels[0].Dimms[0].Status = SlotStatus::Disabled; },
       MemStatusNoUsableDimm},
      {[](LoneContext& context) { context.Inputs.Channels[0].DqsMap[7] = 8; }, MemStatusBadParameter},
      {[](LoneContext& context) { context.Inputs.Channels[0].CaByteMap[3] = 0; }, MemStatusBadParameter},
      {[](LoneContext& context) { context.Config().CommandVrefOption = 2; }, MemStatusBadParameter},
  };
  for (const auto& [spoil, status] : cases) {
    Renew().Fit(0, Lpddr3Module);
    // Spoiled after fitting, so that the LPDDR3 module itself is good and the status can come only
    // from this one change.
    spoil(Context());
    EXPECT_EQ(SpdProcessingStep(Context()), status);
  }
}

TEST_F(SpdTest, SlowsDownUntilASupportedLatencyCoversTaa) {
  // CL 13 has to last at least 14.16 ns. At 1867 MT/s it lasts 13 x 1.071 = 13.92 ns, too short;
  // at 1600 MT/s it lasts 13 x 1.25 = 16.25 ns. The search ends at 1600 and not at the 1733 of the
  // 133 MHz clock.
  Patch(Context().Fit(0, Ddr4Module), {{20, 0x40}, {21, 0}, {22, 0}});  // CL 13 only
  ASSERT_EQ(SpdProcessingStep(Context()), MemStatusSuccess);
  EXPECT_EQ(Context().Outputs.DataRate, 1600);
  EXPECT_EQ(u16{Context().Timings(0).Cl}, 13);
}

TEST_F(SpdTest, AnXmpProfileCountsOnlyWhenAllDimmsAgreeOnIt) {
  // The second DIMM sits in the other channel, so agreement is required across channels. Differing
  // sets of profiles are enough to fall back to the standard one, even when the selected profile
  // is identical on both. A damaged profile does no harm while it is not selected.
  const struct {
    const char* What;
    Patches SecondDimm;
    MemoryProfile Selected, Used;
  } cases[] = {
      {"the same", {}, MemoryProfile::Xmp1, MemoryProfile::Xmp1},
      {"no second profile", {}, MemoryProfile::Xmp2, MemoryProfile::Standard},
      {"other profiles", {{386, 0b11}}, MemoryProfile::Xmp1, MemoryProfile::Standard},
      {"other tRAS", {{405, 9}}, MemoryProfile::Xmp1, MemoryProfile::Standard},
      {"other tRC", {{406, 9}}, MemoryProfile::Xmp1, MemoryProfile::Standard},
      {"broken, but not selected", {{396, 0}}, MemoryProfile::Standard, MemoryProfile::Standard},
  };
  for (const auto& [what, patches, selected, used] : cases) {
    SCOPED_TRACE(what);
    LoneContext& context = Renew();
    context.Config().Profile = selected;
    context.Fit(0, XmpModule);
    Patch(context.Fit(2, XmpModule), patches);
    ASSERT_EQ(SpdProcessingStep(context), MemStatusSuccess);
    const bool xmp = used == MemoryProfile::Xmp1;
    // The step writes the fallback into the configuration, where later code can see which profile
    // really applies.
    EXPECT_EQ(context.Config().Profile, used);
    EXPECT_EQ(context.Outputs.DataRate, xmp ? 2667 : 2133);
    EXPECT_EQ(u16{context.Timings(1).Cl}, xmp ? 19 : 15);
    EXPECT_EQ(context.VddMv(), xmp ? 1350 : 1200);
  }
}

TEST_F(SpdTest, TheSecondXmpProfileIsReadFromItsOwnBytes) {
  // The first profile fills bytes 393 to 439, so the second starts at 393 + 47 = 440.
  constexpr u16 FirstProfile = 393, ProfileSize = 47;
  const SpdImage slower = sim::BuildModule({.Speed = 2133, .XmpSpeed = 2400}).Spd;
  for (const auto& [profile, dataRate] : {std::pair{MemoryProfile::Xmp1, 2667u}, {MemoryProfile::Xmp2, 2400u}}) {
    LoneContext& context = Renew();
    context.Config().Profile = profile;
    SpdImage& spd = context.Fit(0, XmpModule);
    // Set with OR, because the bit of the first profile has to stay for the Xmp1 round.
    spd[386] |= 0b10;  // says that the second profile is there
    std::copy_n(&slower[FirstProfile], ProfileSize, &spd[FirstProfile + ProfileSize]);
    ASSERT_EQ(SpdProcessingStep(context), MemStatusSuccess);
    EXPECT_EQ(context.Config().Profile, profile);
    EXPECT_EQ(context.Outputs.DataRate, dataRate);
  }
}

TEST_F(SpdTest, AnXmpProfileMovesToTheReferenceClockThatRunsItFaster) {
  // No test value asks for a reference clock here; the step picks it from the capability register
  // and the profile's tCK.
  const struct {
    u32 CapabilityB;  // the 100 MHz clock is allowed by a nonzero cap
    ReferenceClock RefClk;
    u32 DataRate;
  } cases[] = {{0, Mhz133, 2667}, {1 << 21, Mhz100, 2700}};
  for (const auto& [capabilityB, refClk, dataRate] : cases) {
    LoneContext& context = Renew();
    context.Config().Profile = MemoryProfile::Xmp1;
    context.Registers[0xF80000E4] = 1 << 3;  // overclocking allowed
    context.Registers[0xF80000E8] = capabilityB;
    // A tCK of 727 ps, for 2750 MT/s: 133 MHz gives no more than 2667, 100 MHz 2700.
    Patch(context.Fit(0, XmpModule), {{431, 0xE9}});
    ASSERT_EQ(SpdProcessingStep(context), MemStatusSuccess);
    EXPECT_EQ(context.Outputs.RefClk, refClk);
    EXPECT_EQ(context.Outputs.DataRate, dataRate);
  }
}

// A clock between two speed bins takes the faster bin's CWL; a bin's own clock keeps its own. JEDEC lists two CWLs
// for each DDR4 bin (DDR4-1600 9 and 11, DDR4-1866 10 and 12, DDR4-2133 11 and 14, DDR4-2400 12 and 16, DDR4-2666
// 14 and 18), and a bin's own clock runs the longer one from CL 11 on (DDR4-2400: from CL 16).
TEST_F(SpdTest, ALimitBetweenTwoSpeedBinsGetsTheFasterBinsCwl) {
  // CL is tAA divided by the clock and rounded up, and CWL follows from clock and CL. With a tAA
  // of 11.25 ns, 1733 MT/s gives 11.25 / 1.154 = 9.75, so CL 10, while 1600 MT/s gives exactly 9.
  // A limit of 0 means none.
  const struct {
    sim::ModuleSpec Module;
    Patches Spd;
    u16 Limit;
    ReferenceClock RefClk;
    u32 DataRate;
    u16 Cl, Cwl;
  } cases[] = {
      {Ddr3Module, {}, 1000, Mhz100, 1000, 7, 6},  // 2 ns, between DDR3-800 and DDR3-1066
      {Ddr3Module, {}, 1067, Mhz133, 1067, 8, 7},  // a bin's own clock keeps its row, here one above the least
      {Ddr3Module, {}, 1467, Mhz133, 1467, 11, 8},
      {Ddr3Module, {}, 1600, Mhz133, 1600, 11, 8},
      {{.Type = Ddr3, .Speed = 1866}, {}, 1733, Mhz133, 1733, 13, 9},
      {{.Type = Ddr3, .Speed = 2133}, {}, 2000, Mhz133, 2000, 14, 10},
      // A tAA of 11.25 ns and CL 10 allowed: the short CWL of the slower bin no longer serves at 1733 MT/s.
      {Ddr4Module, {{20, 0x0F}, {24, 90}, {123, 0}}, 1733, Mhz133, 1733, 10, 10},
      {Ddr4Module, {{20, 0x0F}, {24, 90}, {123, 0}}, 1600, Mhz133, 1600, 9, 9},
      // Each DDR4 bin at its own clock, unlimited; tAA 13.75 ns is CL 11 at 1.25 ns, 13.92 ns CL 13 at 1.071 ns,
      // 14.06 ns CL 15 at 0.938 ns, 14.16 ns CL 17 at 0.833 ns and 14.25 ns CL 19 at 0.75 ns.
      {{.Speed = 1600}, {}, 0, Mhz133, 1600, 11, 11},
      {{.Speed = 1866}, {}, 0, Mhz133, 1867, 13, 12},
      {{.Speed = 2133}, {}, 0, Mhz133, 2133, 15, 14},
      {Ddr4Module, {}, 0, Mhz133, 2400, 17, 16},
      {{.Speed = 2666}, {}, 0, Mhz133, 2667, 19, 18},
      // A tAA of 12.5 ns gives CL 15 at DDR4-2400, which runs 14, between the bin's two.
      {Ddr4Module, {{24, 100}, {123, 0}}, 0, Mhz133, 2400, 15, 14},
      // 1.5 ns, slower than DDR4-1600's own clock: tAA 14.16 ns is CL 10, and the short 9 serves.
      {Ddr4Module, {}, 1333, Mhz133, 1333, 10, 9},
  };
  for (const auto& [module, spd, limit, refClk, dataRate, cl, cwl] : cases) {
    SCOPED_TRACE(testing::Message() << dataRate << " MT/s, CL " << cl);
    LoneContext& context = Renew();
    Patch(context.Fit(0, module), spd);
    context.Inputs.DdrFreqLimit = limit;
    // Set in all cases, so that RefClkSelect alone decides between the two clocks: 1 asks for 100
    // MHz, 0 for 133 MHz.
    context.Registers[0xF80000E8] = 1 << 21;  // the 100 MHz reference clock is allowed
    context.Config().RefClkSelect = refClk == Mhz100 ? 1 : 0;
    ASSERT_EQ(SpdProcessingStep(context), MemStatusSuccess);
    EXPECT_EQ(context.Outputs.DataRate, dataRate);
    EXPECT_EQ(u16{context.Timings(0).Cl}, cl);
    EXPECT_EQ(u16{context.Timings(0).Cwl}, cwl);
  }
}

TEST_F(SpdTest, Ddr3XmpHasItsOwnLatencyRefreshAndCommandRate) {
  Context().Config().Profile = MemoryProfile::Xmp1;
  Context().Fit(0, {.Type = Ddr3, .Speed = 1333, .DensityGbit = 4, .XmpSpeed = 1866});
  ASSERT_EQ(SpdProcessingStep(Context()), MemStatusSuccess);
  // The clock is 1.071 ns. The refresh interval of 7237 clocks is about 7.75 us and so the
  // profile's own, as the usual 7.8 us would be 7283. The leading 2 is the command rate, which is
  // 1 for DDR3 without a profile.
  EXPECT_EQ(SelectedClocks(), (Clocks{2, 13, 9, 26, 32, 13, 7237, 243, 0, 0, 0, 5, 0, 0, 7, 14, 7, 0, 0}));
}

TEST_F(SpdTest, TheUsersValuesOverrideTheSpdWithinLimits) {
  LoneContext& context = Context();
  context.Fit(0, Ddr3Module);
  // Replaces the whole configuration, so fields not named here return to their defaults. Ratio 5
  // on the 133 MHz clock gives 5 x 266.67 = 1333 MT/s.
  context.Config() = {.Profile = MemoryProfile::UserDefined,
                      .UserCl = 30,
                      .UserTras = 20,
                      .UserTwr = 9,
                      .UserTrrd = 2,
                      .UserVdd = 1400,
                      .BclkHz = 100'000'000,
                      .RatioSelect = 5};
  // Needs the filled configuration and has to come before the step that uses the timings.
  CopyUserProfileTimings(context.Inputs, context.Config());
  ASSERT_EQ(SpdProcessingStep(context), MemStatusSuccess);
  EXPECT_EQ(context.Outputs.DataRate, 1333);
  EXPECT_EQ(context.VddMv(), 1400);
  // The clock is 1.5 ns. A CL of 30 is cut to 18, tRAS 20 is taken as it is, and tWR 9 and tRRD 2
  // come out as 10 and 4. Timings the user left open still come from the SPD: tRCD is 13.75 / 1.5
  // = 9.2, rounded up to 10.
  EXPECT_EQ(SelectedClocks(), (Clocks{1, 18, 7, 20, 20, 10, 5200, 174, 0, 0, 0, 4, 0, 0, 5, 10, 5, 0, 0}));
}

TEST_F(SpdTest, RecognizesThePartsThatNeedSpecialHandling) {
  // The first two rows differ in byte 324 alone, which pins the boundary: 0x11 still raises the
  // first flag, 0x12 no longer does.
  const std::pair<Patches, std::array<u8, 3>> cases[] = {
      {{{350, 0x80}, {351, 0xAD}, {323, 0x15}, {324, 0x11}}, {1, 0, 0}},
      {{{350, 0x80}, {351, 0xAD}, {323, 0x15}, {324, 0x12}}, {0, 0, 0}},
      {{{320, 0x80}, {321, 0x2C}, {344, 'A'}}, {0, 1, 0}},
      {{{320, 0x80}, {321, 0xCE}, {338, 'C'}}, {0, 0, 1}},
  };
  for (const auto& [patches, flags] : cases) {
    Patch(Renew().Fit(0, {.DensityGbit = 4}), patches);
    ASSERT_EQ(SpdProcessingStep(Context()), MemStatusSuccess);
    EXPECT_EQ(Context().Outputs.VendorQuirk.Flags, flags);
  }
}

TEST(Frequency, TheTableHasTheRatesOfBothReferenceClocks) {
  // Clock periods are in femtoseconds. 2666 is no rate of the table, which has 2667, and an
  // unknown rate yields the 2.5 ns of the slowest row.
  for (const auto& [rate, tck] :
       {std::pair{1067, 1875000}, {1100, 1818182}, {2133, 938000}, {8400, 238095}, {2666, 2500000}}) {
    EXPECT_EQ(GetTckFromFrequency(rate), tck);
  }
  EXPECT_EQ(GetFrequencyFromTck(Mhz133, 833'000)->DataRate, 2400);
  // The row found is the fastest whose clock is not shorter than the one asked for. At 100 MHz
  // steps, 2200 MT/s would need 0.909 ns, so 0.938 ns gives 2100. Beyond 2.5 ns there is no row.
  EXPECT_EQ(GetFrequencyFromTck(Mhz100, 938'000)->DataRate, 2100);
  EXPECT_FALSE(GetFrequencyFromTck(Mhz133, 2'501'000));
}

TEST(Frequency, TheRatioOfEveryRateGivesThatRateBack) {
  for (const ReferenceClock refClk : {Mhz133, Mhz100}) {
    LoneContext context;
    // A period of 0 is shorter than that of any row, so the walk starts at the fastest rate and
    // goes down until no slower row is left.
    for (auto row = GetFrequencyFromTck(refClk, 0); row; row = GetSlowerFrequency(refClk, row->Tck, true)) {
      // Has to be stored before the conversions, which get the context and not the row.
      context.Outputs.OddRatio = row->Odd;
      const u8 ratio = DataRateToRatio(context, row->DataRate, refClk);
      EXPECT_EQ(RatioToDataRate(context, ratio, refClk), row->DataRate);
      // The table rounds some periods: 2133 MT/s is listed as 938000 fs where the exact value is
      // 937500, a difference of just 500.
      EXPECT_NEAR(RatioToTck(context, ratio, refClk), row->Tck, 500);
    }
  }
}

}  // namespace
}  // namespace vey::mem
