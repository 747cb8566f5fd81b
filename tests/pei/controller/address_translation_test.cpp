#include <random>

#include "pei/include/memory_host_calls.h"
#include "pei/memory_init/map/memory_map.h"
#include "tests/pei/controller/controller_bench.h"

namespace vey::mem {
namespace {

// The translators as another module gets them.
struct Translators {
  std::optional<DramAddress> Decode(u64 address) const {
    DramAddress out;
    return IsError(Exports.SystemAddressToDramAddress(address, &out)) ? std::nullopt : std::optional(out);
  }
  std::optional<u64> Encode(const DramAddress& in) const {
    u64 address;
    return IsError(Exports.DramAddressToSystemAddress(&in, &address)) ? std::nullopt : std::optional(address);
  }

  MemInitExports Exports = LocateConfigBlock<MemoryHostCallsConfig>().value()->Exports;
};

void WithMap(ControllerBench& bench, const std::function<void(MemInitContext&, const Translators&)>& code) {
  bench.RunAt(MemStepJedecInit, [&](MemInitContext& context) {
    LockMemoryMap(context);
    code(context, {});
  });
}

// The edges of each gigabyte and of each range, and random addresses.
std::vector<u64> Samples(const MemoryMapRecord& map) {
  std::vector<u64> samples;
  std::vector<u32> edges = {map.Tolud, map.RemapBase, map.Touud};
  for (u32 megabyte = 1024; megabyte < map.Touud; megabyte += 1024) edges.push_back(megabyte);
  for (u64 edge : edges) samples.insert(samples.end(), {edge * MiB - 8, edge * MiB});
  std::mt19937_64 random;
  for (int count = 0; count < 150; ++count) samples.push_back(random() % (u64{map.Touud} * MiB) & ~u64{7});
  return samples;
}

void ExpectRoundTrips(const MemInitContext& context, const Translators& translators) {
  for (u64 address : Samples(context.Outputs.MemoryMap)) {
    SCOPED_TRACE(address);
    const std::optional<DramAddress> place = translators.Decode(address);
    // The ME's share lies above the top of the map, unless the remap window hides it.
    const bool meRange =
        address / MiB >= context.Outputs.MemoryMap.Tom && address / MiB < context.Outputs.MemoryMap.TotalMemory;
    if (IsNonDramAddress(context, address)) {
      ASSERT_TRUE(!place || meRange);
      continue;
    }
    ASSERT_TRUE(place);
    const DimmOutput& dimm = context.Dimm(place->Channel, place->Dimm);
    ASSERT_TRUE(place->Rank < dimm.Ranks && place->Row < dimm.Rows && place->Column < dimm.Columns &&
                place->BankGroup * 4 + place->Bank < dimm.BankGroups * dimm.Banks);
    ASSERT_EQ(translators.Encode(*place), address);
  }
}

TEST(AddressTranslation, EncodeUndoesDecodeForEveryPairOfDimms) {
  const std::vector<sim::ModuleSpec> families[] = {
      {Ddr4(1), Ddr4(2), Ddr4(1, 16), Ddr4(2, 16), Ddr4(2, 8, 4), Ddr4(1, 16, 16)},
      {Ddr3(1), Ddr3(2), Ddr3(1, 8, 8), Ddr3(2, 8, 8), Ddr3(1, 16)},
  };
  for (const auto& family : families) {
    for (usize first = 0; first < family.size(); ++first) {
      for (usize second = first; second < family.size(); ++second) {
        SCOPED_TRACE(testing::Message() << first << " and " << second << " of " << family.size());
        ControllerBench bench(Modules{{0, family[first]}, {1, family[second]}, {3, family[second]}});
        WithMap(bench, ExpectRoundTrips);
      }
    }
  }
}

TEST(AddressTranslation, EncodeUndoesDecodeUnderEveryOption) {
  const Modules layouts[] = {{{0, Ddr4(2)}, {2, Ddr4(1)}, {3, Ddr4(2, 16)}},
                             {{0, Ddr3(1)}, {2, Ddr3(2, 8, 8)}},
                             {{0, Lpddr3(2)}, {2, Lpddr3(2)}},
                             {{2, Lpddr3(1, 16)}}};
  const std::function<void(MemoryConfig&)> options[] = {
      [](auto& config) { config.Flags.Remap = config.Flags.EnhancedInterleave = false; },
      [](auto& config) { config.Flags.RankInterleave = false; },
      [](auto& config) { config.Flags.StackedChannels = true; },
      [](auto& config) { config.Flags.ChannelHash = true, config.HashBit = 0, config.HashMask = 0x30CE; },
      [](auto& config) { config.Flags.ChannelHash = true, config.HashBit = 3, config.HashMask = 0x30C7; },
  };
  for (const Modules& modules : layouts) {
    for (const auto& option : options) {
      SCOPED_TRACE(testing::Message() << "layout " << &modules - layouts << ", option " << &option - options);
      ControllerBench bench(modules);
      option(bench.Options());
      WithMap(bench, ExpectRoundTrips);
    }
  }
}

TEST(AddressTranslation, DevicesOfThreeQuarterDensityLackTheirLastRows) {
  ControllerBench bench(Modules{{0, Lpddr3(2)}, {2, Lpddr3(2)}});
  bench.RunAt(MemStepMemoryMap, [](MemInitContext& context) {
    context.Outputs.SpdDensityFlag = true;
    ASSERT_EQ(MemoryMapStep(context), MemStatusSuccess);
    ExpectRoundTrips(context, {});
    EXPECT_NE(Translators().Encode({.Row = 0x5000}), std::nullopt);
    EXPECT_EQ(Translators().Encode({.Row = 0x6000}), std::nullopt);
  });
}

TEST(AddressTranslation, KnownAddresses) {
  const struct {
    Modules Fitted;
    bool Enhanced;
    u64 Address;
    DramAddress Expected;
  } cases[] = {
      {{{0, Ddr4(2)}},
       false,
       1 << 15 | 1 << 6 | 1 << 17 | 5 << 18 | 1 << 7 | 8,
       {.Rank = 1, .BankGroup = 1, .Bank = 2, .Column = 9, .Row = 5}},
      {{{0, Ddr4(2)}}, true, 1 << 19 | 1 << 13, {.Rank = 1, .BankGroup = 1, .Column = 512, .Row = 2}},
      {{{0, Ddr4(1)}, {1, Ddr4(1)}}, false, 0x40000, {.Row = 1}},
      {{{0, Ddr4(1)}, {1, Ddr4(1)}}, false, 0x20000, {.Dimm = 1}},
      {{{0, Ddr3(1)}, {2, Ddr3(1)}}, false, 64 * 3, {.Channel = 1, .Column = 8}},
      // Past the 8 GB that the channels share, channel 1 goes on alone from its own fourth gigabyte.
      {{{0, Ddr3(1)}, {2, Ddr3(1, 8, 8)}}, false, 8 * GiB, {.Channel = 1, .Row = 32768}},
  };
  for (const auto& [modules, enhanced, address, expected] : cases) {
    ControllerBench bench(modules);
    bench.Options().Flags.EnhancedInterleave = enhanced;
    WithMap(bench, [&](auto&, const Translators& translators) {
      EXPECT_EQ(translators.Decode(address), expected) << address;
    });
  }
}

TEST(AddressTranslation, WhatDoesNotExistIsUnsupported) {
  ControllerBench bench(Modules{{0, Ddr4(1)}});
  WithMap(bench, [&](auto&, const Translators& translators) {
    const DramAddress absent[] = {{.Controller = 1}, {.Channel = 1},   {.Channel = 2},   {.Dimm = 1},
                                  {.Rank = 1},       {.BankGroup = 4}, {.Column = 1024}, {.Row = 65536}};
    for (const DramAddress& place : absent) EXPECT_EQ(translators.Encode(place), std::nullopt) << &place - absent;

    // Fixed positions take the rank from bit 21 here, and cannot tell two DIMMs apart.
    bench.Mc[0x5004] = 0x11000000;
    bench.Mc[0x500C] = 0x408;
    EXPECT_EQ(translators.Decode(1 << 22 | 1 << 21), (DramAddress{.Rank = 1, .Row = 32}));
    EXPECT_EQ(translators.Encode({.Rank = 1, .Row = 32}), 1 << 22 | 1 << 21);
    bench.Mc[0x500C] = 0x04040404;
    EXPECT_EQ(translators.Decode(0), std::nullopt);

    bench.Mc[0x5004] = 0x10;
    EXPECT_NE(translators.Decode(0), std::nullopt);
    bench.Mc[0x5000] = 2;  // nor can any map of LPDDR3
    EXPECT_EQ(translators.Decode(0), std::nullopt);

    bench.Mc[0x5000] = 0;
    bench.Bridge.SetBit(0x48, 0, false);
    EXPECT_EQ(translators.Decode(0), std::nullopt);
    EXPECT_EQ(translators.Encode({}), std::nullopt);
  });
}

}  // namespace
}  // namespace vey::mem
