/*
 * Checks how the memory below and above 4 GB is divided among graphics, TSEG, protected ranges,
 * trace buffers and remapped DRAM. The cases run on a context without a board that records each
 * register write. A set of sizes in MB goes into the inputs, the map step runs, and the tests look
 * at the resulting record, the writes or both. Fixed cases pin exact addresses and rejected sizes;
 * a random run checks the rules that an accepted map has to keep.
 */
#include "pei/memory_init/map/memory_map.h"

#include <random>

#include "tests/pei/memory_init/lone_context.h"

namespace vey::mem {
namespace {

// In MB.
struct Sizes {
  // The random test fills these fields by position, so a changed order would silently give its
  // values to other sizes.
  u32 Dram = 8192, Me = 0, Mmio = 1408, Stolen = 64, Gtt = 8, Tseg = 8, Dpr = 0, Prmrr = 0, Gdxc = 0;
  bool Remap = true, Stacked = false;
};

// One DIMM holds all of the DRAM, and the channel limit is set high enough to leave the sizes used
// here untrimmed.
struct MapContext : LoneContext {
  explicit MapContext(const Sizes& sizes) {
    Channel(0).Status = Dimm(0, 0).Status = Presence::Present;
    Dimm(0, 0).SizeMb = sizes.Dram;
    Outputs.ChannelSizeLimitMb = 32768;
    Outputs.GraphicsStolenMb = sizes.Stolen;
    Outputs.GttMb = sizes.Gtt;
    Outputs.GdxcEnabled = sizes.Gdxc != 0;
    // A unit is 8 MB, and both trace buffers get the full size: 32 MB becomes 4 units for each.
    Outputs.GdxcUnitsA = Outputs.GdxcUnitsB = sizes.Gdxc / 8;
    Inputs.MeUmaMb = sizes.Me;
    Inputs.MmioSizeMb = sizes.Mmio;
    Inputs.TsegMb = sizes.Tseg;
    Inputs.SaReservedMb = sizes.Dpr;
    Inputs.SecurityReservedMb = sizes.Prmrr;
    Inputs.MmioBaseB = 0x1000;
    Config().Flags.Remap = sizes.Remap;
    Config().Flags.StackedChannels = sizes.Stacked;
  }

  // A view of the live record, so it shows the result of the step without being read again.
  const MemoryMapRecord& Map = Outputs.MemoryMap;
};

TEST(MemoryMap, EveryRegisterInItsOrder) {
  // TOLUD is 4096 - 1408 = 2688. DRAM without the 32 MB of the ME is 8160, and the remapped 1408
  // MB end at 9568, the value in 0xA8 and 0xAC.
  MapContext context({.Me = 32, .Stolen = 48, .Dpr = 4, .Gdxc = 32});
  // An old value in the register at 0x50: its bit 1 has to survive in 0xFBC2, while bit 10 and the
  // upper half do not.
  context.Registers[0xF8000050] = 0xFFFF0502;
  ASSERT_EQ(MemoryMapStep(context), MemStatusSuccess);
  // Cuts the base addresses off, so the table can name registers by offset alone. It changes the
  // recorded list itself.
  for (auto& write : context.Writes) write.first &= 0xFFFF;
  // clang-format off
  EXPECT_THAT(context.Writes, testing::ElementsAreArray<LoneContext::Write>({
      {0xA0, 0}, {0xA4, 2}, {0xBC, 2688u << 20}, {0xA8, 0x56000000}, {0xAC, 2}, {0x90, 0xFE000000}, {0x94, 1},
      {0x98, 0x55F00000}, {0x9C, 2}, {0xB8, 2624u << 20}, {0x5C, 0x44}, {0xB0, 2640u << 20}, {0xB4, 2632u << 20},
      {0x78, 0xFE000800}, {0x7C, 0x7F}, {0x70, 0xFE000000}, {0x74, 1}, {0x50, 0xFBC2},
      {0x1018, 0x01440140}, {0x1010, 2560 << 14}, {0x1014, 0}, {0x1028, 0x01380134}, {0x1020, 2464 << 14}, {0x1024, 4},
  }));
  // clang-format on
  EXPECT_EQ(context.Map.LowDramTopBytes, 2464 * MiB);
  for (const auto& [megabyte, isHole] :
       {std::pair{2687, false}, {2688, true}, {4095, true}, {4096, false}, {9568, true}}) {
    // Widened before the multiplication, since 4096 MB and above do not fit 32 bits.
    EXPECT_EQ(IsNonDramAddress(context, u64{MiB} * megabyte), isHole) << megabyte;
  }
}

TEST(MemoryMap, ADebuggersRequestForTraceMemoryBeatsThePolicy) {
  MapContext context({});
  context.Config().GdxcUnitsA = 3;
  context.Config().GdxcUnitsB = 4;
  // A register holds the start in its low half and the end in its high half, in units. Buffer A
  // has 7 - 0 = 7, which beats the policy's 3. For B, 0x138 - 0x134 = 4 agrees with the policy.
  context.Registers = {{0x1018, 0x00070000}, {0x1028, 0x01380134}};
  ReservedRangeSizesStep(context);
  EXPECT_EQ(context.Outputs.GdxcUnitsA, 7);
  EXPECT_EQ(context.Outputs.GdxcUnitsB, 4);
}

TEST(MemoryMap, AlignmentsMoveTheLowRangesTogether) {
  const struct {
    Sizes In;
    u32 Tolud, Tseg, Prmrr, Touud;
  } cases[] = {
      {{}, 2688, 2608, 0, 9600},
      {{.Remap = false}, 2688, 2608, 0, 8192},
      {{.Dram = 2048, .Stacked = true}, 1024, 944, 0, 5120},
      {{.Tseg = 16}, 2680, 2592, 0, 9608},
      {{.Tseg = 0}, 2688, 2616, 0, 9600},
      {{.Tseg = 16, .Dpr = 4, .Prmrr = 1}, 2680, 2592, 2587, 9608},
      {{.Mmio = 1516, .Prmrr = 128}, 2512, 2432, 2304, 9776},
      {{.Prmrr = 256}, 2640, 2560, 2304, 9648},
      {{.Mmio = 2048, .Prmrr = 256}, 1872, 1792, 1536, 10416},
      // Rounding TSEG up by 12 would outweigh the 4 MB lost below the PRMRR.
      {{.Mmio = 2048, .Stolen = 32, .Tseg = 16, .Dpr = 4, .Prmrr = 64}, 1928, 1872, 1792, 10360},
  };
  // With 1516 MB of MMIO the limit is 2580, TSEG would start at 2496 and a PRMRR of 128 below it
  // at 2368, which rounds down to 2304. The ranges above then move down to close the gap: TSEG to
  // 2304 + 128 = 2432, TOLUD to 2512. Touud grows by what TOLUD loses: 8192 + 4096 - 2512 = 9776.
  for (const auto& [in, tolud, tseg, prmrr, touud] : cases) {
    MapContext context(in);
    ASSERT_EQ(MemoryMapStep(context), MemStatusSuccess);
    const MemoryMapRecord& map = context.Map;
    EXPECT_EQ(std::tie(map.Tolud, map.TsegBase, map.PrmrrBase, map.Touud), std::tie(tolud, tseg, prmrr, touud));
  }
}

TEST(MemoryMap, ImpossibleSizesWriteNothing) {
  const Sizes cases[] = {{.Prmrr = 2},
                         {.Prmrr = 31},
                         {.Mmio = 4097},
                         {.Dram = 1024, .Stolen = 1024},
                         {.Dram = 1024, .Prmrr = 1024},
                         {.Dram = 1024, .Gdxc = 512},
                         {.Dram = 1024, .Me = 2048}};
  // Some of these would wrap in unsigned arithmetic, such as 4096 - 4097 or 1024 - 2048. The sizes
  // have to be refused before the first write, so that no half-made map is left in the registers.
  for (const Sizes& sizes : cases) {
    MapContext context(sizes);
    EXPECT_EQ(MemoryMapStep(context), MemStatusFailure);
    EXPECT_THAT(context.Writes, testing::IsEmpty());
  }
}

TEST(MemoryMap, WhateverIsAcceptedIsOrderedDisjointAndAligned) {
  // The default seed gives the same sequence in each run, so the round number in a failure is
  // enough to find its case again.
  std::mt19937 random;
  const auto any = [&](std::initializer_list<u32> values) { return values.begin()[random() % values.size()]; };
  int accepted = 0;
  for (int round = 0; round < 3000; ++round) {
    // TSEG has no 0 among its choices because it serves as a divisor below. Remap and Stacked keep
    // their defaults.
    const Sizes in = {any({1024, 2048, 4096, 6144, 32768}),
                      any({0, 16, 32}),
                      any({0, 1024, 1408, 2048, 3900}),
                      any({0, 4, 32, 60, 512}),
                      any({0, 2, 8}),
                      any({1, 8, 16, 64, 512}),
                      any({0, 3, 4}),
                      any({0, 1, 32, 64, 128, 256}),
                      any({0, 0, 32, 200})};
    MapContext context(in);
    if (IsError(MemoryMapStep(context))) continue;
    ++accepted;
    const MemoryMapRecord& map = context.Map;
    // The lowest address taken by PRMRR or DPR; the trace buffers must end at or below it.
    const u32 belowDpr = in.Prmrr != 0 ? map.PrmrrBase : map.TsegBase - in.Dpr;
    ASSERT_LE(map.Tolud, std::min(in.Dram - in.Me, 4096 - in.Mmio)) << round;
    ASSERT_EQ(map.Bdsm + in.Stolen, map.Tolud) << round;
    ASSERT_EQ(map.Bgsm + in.Gtt, map.Bdsm) << round;
    ASSERT_EQ(map.TsegBase + in.Tseg, map.Bgsm) << round;
    ASSERT_EQ(map.TsegBase % in.Tseg, 0u) << round;
    ASSERT_LE(u64{belowDpr} + in.Prmrr + in.Dpr, map.TsegBase) << round;
    // Without a PRMRR the divisor becomes 1 and the check passes.
    ASSERT_EQ(map.PrmrrBase % std::max(in.Prmrr, 1u), 0u) << round;
    ASSERT_LE(u64{map.GdxcBaseA} + map.GdxcSizeA, belowDpr) << round;
    ASSERT_LE(u64{map.GdxcBaseB} + map.GdxcSizeB, map.GdxcBaseA) << round;
    ASSERT_EQ(map.LowDramTopBytes / MiB, in.Gdxc != 0 ? map.GdxcBaseB : belowDpr) << round;
    // Low memory and the part above 4 GB add up to the DRAM that the ME leaves over, so remapping
    // neither loses nor doubles any. The maximum covers maps that end below 4 GB.
    ASSERT_EQ(map.Tolud + std::max(map.Touud, 4096u) - 4096, map.Tom) << round;
  }
  // Guards against a step that refuses nearly everything, which would leave the checks above with
  // nothing to test.
  EXPECT_GT(accepted, 1500);
}

}  // namespace
}  // namespace vey::mem
