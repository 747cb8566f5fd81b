/*
 * Checks how fuse words, fitted modules and board options become limits: which modules are
 * rejected or trimmed, the bus width, the command rate, the frequency cap with its reference
 * clock, and the mailbox settings. The fuses are put into the simulated bridge before the code
 * under test reads them. Some tests stop the boot at the capability step and call it or
 * DeriveFrequencyLimits by hand; others let the step run and look at the context in a later step,
 * or at the outcome of the whole boot.
 */
#include "pei/memory_init/controller/capabilities.h"

#include "sim/board/mailboxes.h"
#include "sim/board/memory_ranges.h"
#include "tests/pei/controller/controller_bench.h"

namespace vey::mem {
namespace {

constexpr u32 FusesA = sim::MemoryRanges::FusesA;
constexpr u32 FusesB = sim::MemoryRanges::FusesB;
constexpr u32 FusesC = sim::MemoryRanges::FusesC;
// A bit of FusesA, which the mailbox test sets by its number.
constexpr u32 Overclockable = 1 << 3;

TEST(Capabilities, FusesTrimOrRejectThePopulation) {
  const Modules ecc = {{0, WithEcc(Ddr3(1))}, {2, WithEcc(Ddr3(1))}};
  // Slots 0 and 1 are channel 0, slot 2 is channel 1. A Ddr3 rank holds 4096 MB by default, so
  // channel 0 has 4096 + 8192 = 12288 MB and channel 1 has two ranks of 8192 MB.
  const Modules mixed = {{0, Ddr3(1)}, {1, WithEcc(Ddr3(2))}, {2, Ddr3(2, 8, 8)}};
  const struct {
    const Modules& Fitted;
    u32 Fuses;
    MemInitStatus Status;
    PerChannel<u32> ChannelMb;
    u8 Bytes;
    u16 CommandRate;
  } cases[] = {
      {ecc, 0, MemStatusDdrTypeNotAllowed},
      {mixed, 1 | 1 << 24, MemStatusUnsupportedModule},
      {ecc, 1, MemStatusSuccess, {4096, 4096}, 9, 1},
      {ecc, 1 | 1 << 25 | 1 << 17, MemStatusSuccess, {4096, 4096}, 8, 2},
      {ecc, 1 | 1 << 12, MemStatusSuccess, {4096, 0}, 9, 1},
      {mixed, 1, MemStatusSuccess, {12288, 16384}, 8, 2},
      {mixed, 1 | 1 << 12, MemStatusSuccess, {0, 16384}, 8, 2},
      {mixed, 1 | 1 << 14, MemStatusSuccess, {8192, 16384}, 8, 2},
      {mixed, 1 | 2 << 19, MemStatusSuccess, {4096, 4096}, 8, 2},
  };
  // Bit 12 leaves one channel: the larger, or channel 0 when both are equal. Bit 14 leaves the
  // larger DIMM of each channel, so channel 0 of the mixed set falls from 12288 to 8192 MB. One
  // module without ECC is enough to bring the bus from 9 bytes to 8.
  for (const auto& test : cases) {
    SCOPED_TRACE(test.Fuses);
    ControllerBench bench(test.Fitted);
    bench.Bridge[FusesA] = test.Fuses;
    if (IsError(test.Status)) {
      bench.RunAt(MemStepCapabilityCheck, [&](auto& context) { EXPECT_EQ(CapabilityCheckStep(context), test.Status); });
      continue;
    }
    // Accepted populations are examined in a later step, so the capability step has run in its
    // normal place in the boot.
    bench.RunAt(MemStepJedecInit, [&](MemInitContext& context) {
      EXPECT_EQ((PerChannel<u32>{context.Channel(0).ChannelSize, context.Channel(1).ChannelSize}), test.ChannelMb);
      EXPECT_EQ(context.Outputs.BytesPerChannel, test.Bytes);
      EXPECT_EQ(+context.Timings(1).NMode, test.CommandRate);
    });
  }
}

TEST(Capabilities, ACommandRateOf3BecomesTwoAndDisabledGraphicsStealNothing) {
  ControllerBench bench(Modules{{0, Ddr3(1)}});
  bench.RunAt(MemStepCapabilityCheck, [&](MemInitContext& context) {
    context.Timings(0).NMode = 3;
    bench.Bridge.SetBit(0x54, 4, false);
    EXPECT_EQ(CapabilityCheckStep(context), MemStatusSuccess);
    EXPECT_EQ(+context.Timings(0).NMode, 2);
    EXPECT_EQ(context.Outputs.GraphicsStolenMb + context.Outputs.GttMb, 0u);
  });
}

TEST(Capabilities, FrequencyLimits) {
  using enum MemoryProfile;
  using enum ReferenceClock;
  const struct {
    u32 A, Cap, Cap100, Stepping, Dimms, Requested;
    MemoryProfile Profile;
    u32 Limit;
    ReferenceClock RefClk;
  } cases[] = {
      {0, 0, 0, 9, 1, 0, Standard, 2667, Mhz133},
      {0, 3, 7, 9, 1, 0, Standard, 2133, Mhz133},
      {0, 3, 7, 9, 1, 0, Xmp1, 2600, Mhz100},
      {0, 3, 0, 9, 1, 1600, Xmp1, 1600, Mhz133},
      {0, 1, 0, 9, 2, 0, Standard, 2400, Mhz133},
      {0, 1, 0, 10, 2, 0, Standard, 2667, Mhz133},
      {Overclockable, 3, 0, 9, 1, 0, Xmp1, 4133, Mhz133},
      {Overclockable, 3, 1, 9, 1, 0, Xmp1, 3100, Mhz100},
      {Overclockable, 3, 1, 10, 1, 0, Xmp1, 6300, Mhz100},
  };
  ControllerBench bench;
  bench.RunAt(MemStepCapabilityCheck, [&](MemInitContext& context) {
    context.Config().RefClkSelect = 1;
    // All rows share one context, so each must set every input; one left out would keep the value
    // of the row before.
    for (const auto& test : cases) {
      bench.Bridge[FusesA] = test.A;
      bench.Bridge[FusesB] = test.Cap100 << 21;
      bench.Bridge[FusesC] = test.Cap << 17;
      context.Inputs.CpuSteppingCode = test.Stepping;
      context.Inputs.DdrFreqLimit = test.Requested;
      context.Channel(1).PresentDimms = test.Dimms;
      context.Config().Profile = test.Profile;
      // The 100 MHz clock needs an XMP profile and a nonzero Cap100. Overclockable parts are bound
      // by the largest ratio instead of the cap: 31 x 133.33 = 4133 and 31 x 100 = 3100 on
      // stepping 9, 63 x 100 = 6300 on stepping 10.
      DeriveFrequencyLimits(context);
      EXPECT_EQ(context.Outputs.FreqLimit, test.Limit) << &test - cases;
      EXPECT_EQ(context.Outputs.RefClk, test.RefClk) << &test - cases;
    }
  });
}

// DDR4's XMP profile has no byte for the command rate, so the board's rules hold for it: two DIMMs on a desktop channel
// run 2N at XMP's 2666 MT/s as at the standard 2400. A DDR3 XMP profile that gives none asks for 2N.
TEST(Capabilities, AnXmpProfileWithoutACommandRateTakesTheBoardsRules) {
  for (sim::ModuleSpec module : {Ddr4(2), Ddr3(2)}) {
    module.XmpSpeed = module.Type == sim::DramType::Ddr4 ? 2666 : 1866;
    for (const MemoryProfile profile : {MemoryProfile::Standard, MemoryProfile::Xmp1}) {
      SCOPED_TRACE(module.XmpSpeed + std::to_underlying(profile));
      ControllerBench bench(Modules{{0, module}, {1, module}});
      bench.Options().Profile = profile;
      bench.RunAt(MemStepJedecInit, [&](MemInitContext& context) {
        // Shows that the profile took effect; without this the command rate could be right merely
        // because XMP was ignored.
        EXPECT_EQ(context.Outputs.DataRate > module.Speed, profile == MemoryProfile::Xmp1);
        EXPECT_EQ(+context.Timings(0).NMode, 2);
      });
    }
  }
}

TEST(Capabilities, NewMailboxSettingsCostOneResetOnAnOverclockablePartOnly) {
  for (const bool overclockable : {false, true}) {
    ControllerBench bench;
    bench.Bridge.SetBit(FusesA, 3, overclockable);
    bench.Options().MailboxSettings = {1, 2, 3, 12};
    auto& setting = bench.Board.Get<sim::Mailboxes>().Pcode.At(0x29);
    setting.Default = 0xABC000;
    const sim::BootResult result = bench.BootUntrained();
    EXPECT_EQ(result.Status, "EFI_SUCCESS");
    // The bool is the expected count, one reset or none. A boot that asked again after its reset
    // would give two.
    EXPECT_EQ(result.Resets.size(), overclockable);
    // Each setting takes three bits, the first one lowest, hence the octal number: 12 keeps its
    // low three bits and becomes 4. The upper bits of the default must survive the update.
    EXPECT_EQ(setting.Value, overclockable ? 0xABC000 | 04321 : 0xABC000u);
  }
}

}  // namespace
}  // namespace vey::mem
