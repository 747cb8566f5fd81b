/*
 * Boots a simulated board and checks the hand-off blocks that tell later firmware which memory
 * exists, which is reserved and which has been tested. A bench is given policy, hooks or faults,
 * ModeAfter or Boot runs one start, and the helpers then read the HOB list that this start left
 * behind. Expected addresses follow from stacking reservations downwards from the top of low
 * memory, so a change to one size moves those below it. Resume and failure cases need an earlier
 * boot on the same bench, since they depend on what that boot kept.
 */
#include "tests/pei/memory_init/untrained_bench.h"
#include "uefi/pei_ppis.h"

namespace vey::test {
namespace {

using enum sim::PowerEvent;
using testing::Contains;
using testing::ElementsAre;
using testing::FieldsAre;

// Tested is Usable plus bit 2, the PI attribute for memory that has passed a test. Resource type 0
// in the lists below is system memory and type 5 is reserved memory.
constexpr u32 Usable = 0x3C03;
constexpr u32 Tested = 0x3C07;
constexpr u64 Mb = MiB;

// Type, attributes, base and length of those that describe DRAM.
using Resource = std::tuple<u32, u32, u64, u64>;
std::vector<Resource> DramResources(Bench& bench) {
  std::vector<Resource> resources;
  for (HobHeader* hob = bench.HobList(); hob->Type != HobType::EndOfList; hob = hob->Next()) {
    if (hob->Type != HobType::ResourceDescriptor) continue;
    const auto& resource = *reinterpret_cast<ResourceDescriptorHob*>(hob);
    // Resources from 0xF0000000 up to 4 GB are device ranges, not DRAM, and would only clutter the
    // exact comparisons.
    if (resource.Base >= 0xF0000000 && resource.Base < 4 * GiB) continue;
    resources.emplace_back(std::to_underlying(resource.Type), resource.Attributes, resource.Base, resource.Length);
  }
  return resources;
}

// The descriptors lie directly behind the HOB, hence hob + 1. The HOB itself must exist; without
// TSEG its count is 0 and the span is empty.
std::span<const SmramDescriptor> SmramRegions(Bench& bench) {
  const auto* hob = bench.FindHob<SmramReserveHob>();
  return {reinterpret_cast<const SmramDescriptor*>(hob + 1), hob->Count};
}

// 12 GB under a hole of 2 GB: from the top, 32 MB for graphics, 8 for its tables, 8 of TSEG.
struct TwelveGb : UntrainedBench {
  TwelveGb() : UntrainedBench(LoadBoard("desktop-ddr3l")) { Policy<HostBridgePreMemConfig>().MmioSizeMb = 2048; }

  // The code runs just before the step that enters normal mode, when PEI services are up but
  // memory is not yet installed. It is copied into the hook, which outlives this call.
  void BeforeInstall(std::function<void()> code) {
    BeforeStep = [code](auto&, mem::MemInitStepId step) {
      if (step == mem::MemStepNormalMode) code();
    };
  }
};

// Low memory ends at 2048 MB. Taking off 32, 8 and 8 MB gives 2016, 2008 and 2000, and the 64 MB
// for PEI end there, so they start at 1936. The other 10240 MB lie above 4 GB as 4096 + 4096 +
// 2048, less 32 at the very top.
TEST(MemoryHobs, DescribeAllDramOnceAndInstallTheTopOfLowMemory) {
  TwelveGb bench;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  EXPECT_EQ(u64{bench.Outcome().MemoryBase}, 1936 * Mb);
  EXPECT_EQ(u64{bench.Outcome().MemoryLength}, 64 * Mb);
  EXPECT_EQ(DramResources(bench), (std::vector<Resource>{
                                      {0, Tested, 1936 * Mb, 64 * Mb},
                                      {0, Tested, 0, 0xA0000},
                                      {5, 0, 0xA0000, 0x60000},
                                      {0, Tested, 1 * Mb, 1935 * Mb},
                                      {5, 0, 2000 * Mb, 8 * Mb},
                                      {5, 0, 2008 * Mb, 8 * Mb},
                                      {5, 0, 2016 * Mb, 32 * Mb},
                                      {0, Usable, 4096 * Mb, 4096 * Mb},
                                      {0, Usable, 8192 * Mb, 4096 * Mb},
                                      {0, Usable, 12288 * Mb, (2048 - 32) * Mb},  // less the ME's share
                                  }));
  // TSEG is split so that its first page counts as allocated: state 0x1A is 0x0A plus the
  // allocated bit 0x10. The ACPI variable HOB must describe that same page.
  EXPECT_THAT(SmramRegions(bench), ElementsAre(FieldsAre(2000 * Mb, 2000 * Mb, 4096, 0x1A),
                                               FieldsAre(2000 * Mb + 4096, 2000 * Mb + 4096, 8 * Mb - 4096, 0x0A)));
  EXPECT_THAT(bench.FindHob<AcpiVariableHob>()->Region, FieldsAre(2000 * Mb, 2000 * Mb, 4096, 0x1A));

  using Dwords = std::array<u32, 10>;  // the last is the pool
  EXPECT_THAT(*reinterpret_cast<Dwords*>(bench.FindHob<MemInitPlatformDataHob>()),
              ElementsAre(2, 0, 8, 2000, 0, testing::_, 2008, 2048, 0xF8000000, 0));

  const MemoryInfoHob& info = *bench.FindHob<MemoryInfoHob>();
  EXPECT_THAT((std::array<u32, 6>{info.DataWidth, info.DdrType, info.ErrorCorrection, info.TotalMemoryMb, info.Ratio,
                                  info.McDeviceId}),
              ElementsAre(64, 1, 5, 12288, 6, 0x191F));
  // DDR3 part numbers are 18 characters padded with spaces, so the string must have a zero after
  // them.
  EXPECT_STREQ(reinterpret_cast<const char*>(info.Channels[1].Dimms[0].PartNumber.data()), "SIM-1600-1RX8     ");

  // On resume PEI uses the range set aside at 256 MB, so low DRAM is not cut at 1936 MB. Nothing
  // was tested either, so it is one Usable range up to TSEG: 1 + 1999 = 2000.
  ASSERT_EQ(bench.ModeAfter(S3), "s3");
  EXPECT_EQ(u64{bench.Outcome().MemoryBase}, 256 * Mb);
  EXPECT_THAT(DramResources(bench), Contains(Resource{0, Usable, 1 * Mb, 1999 * Mb}));
}

// The 4 GB at 16 GB must appear as reserved, while the 4 GB below them stay usable.
TEST(MemoryHobs, StackedChannelsReserveTheUpperHalf) {
  UntrainedBench bench;
  bench.Policy<MemoryConfig>().Flags.StackedChannels = 1;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  EXPECT_THAT(DramResources(bench),
              testing::IsSupersetOf({Resource{0, Usable, 12 * GiB, 4 * GiB}, Resource{5, 0, 16 * GiB, 4 * GiB}}));
}

TEST(MemoryHobs, ProtectedRangesAreReservedAndTheGapAboveThePrmrrIsKept) {
  TwelveGb bench;
  bench.Policy<CpuSecurityPreMemConfig>().PrmrrSize = 32 * MiB;
  // The hook runs before every step, so it assigns fixed values instead of adding to them. The 6
  // MB are the sum of the two reservations.
  bench.BeforeStep = [](mem::MemInitContext& context, auto) {
    using enum SaMemoryReservation::Placement;
    FindHobData<SaDataHob>()->Reservations = {{{Top, 4}, {Bottom, 2}}};
    context.Inputs.SaReservedMb = 6;
  };
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  const u64 tseg = bench.FindHob<MemInitPlatformDataHob>()->TsegBaseMb * Mb;
  const u64 prmrr = bench.FindHob<MemInitPlatformDataHob>()->PrmrrBaseMb * Mb;
  EXPECT_THAT(DramResources(bench), Contains(Resource{5, Tested, prmrr, 32 * Mb}));
  EXPECT_THAT(DramResources(bench), Contains(Resource{5, 0, tseg - 6 * Mb, 6 * Mb}));
  // The Top entry ends at TSEG and the Bottom one lies beneath it: 4 MB down, then 2 more.
  EXPECT_EQ(u32{bench.FindHob<SaDataHob>()->Reservations[0].Base}, tseg - 4 * Mb);
  EXPECT_EQ(u32{bench.FindHob<SaDataHob>()->Reservations[1].Base}, tseg - 6 * Mb);

  // Up to TSEG nothing is left out, and nothing is described twice.
  u64 described = 0;
  // A gap would make the sum too small and an overlap too large. A range counts in full if it
  // starts below TSEG, so one that crossed the boundary would show up too.
  for (const auto& [type, attributes, base, length] : DramResources(bench)) described += base < tseg ? length : 0;
  EXPECT_EQ(described, tseg);
}

// The second range ends at 1920, which is 1984 - 64, and starts at 1912. PEI memory takes the 64
// MB below that, which leaves low DRAM from 1 to 1848 MB, 1847 MB long. Legacy SMRAM gets a range
// of its own, 0xA0000 to 0xC0000.
TEST(MemoryHobs, TraceMemoryAndLegacySmramAreReserved) {
  TwelveGb bench;
  MemoryConfig& options = bench.Policy<MemoryConfig>();
  options.GdxcEnable = 1;
  options.GdxcUnitsA = options.GdxcUnitsB = 1;
  options.LegacySmram.Compatible = 1;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  // Below TSEG at 2000 MB: the first range on a 64 MB boundary, the second 64 MB below it, and low DRAM ends there.
  EXPECT_THAT(DramResources(bench),
              testing::IsSupersetOf({Resource{5, 0, 0xA0000, 0x20000}, Resource{5, 0, 1984 * Mb, 8 * Mb},
                                     Resource{5, 0, 1912 * Mb, 8 * Mb}, Resource{0, Tested, 1 * Mb, 1847 * Mb}}));
}

// A length of zero is turned down when the memory is installed, and that status must come out of
// the boot unchanged.
TEST(MemoryHobs, TheCoresRefusalOfTheMemoryIsPassedOn) {
  TwelveGb bench;
  bench.Policy<HostBridgePreMemConfig>().S3MemoryLength = 0;
  bench.Boot();
  EXPECT_EQ(bench.ModeAfter(S3), "EFI_INVALID_PARAMETER");
}

// The range that the boot which went to sleep kept for the resume is taken only where this boot's map has DRAM for it.
TEST(MemoryHobs, AResumeRefusesPeiMemoryOutsideTheDram) {
  // Above TOLUD, wrapping round, in TSEG, and running into it.
  for (const u64 base : {u64{0xFF000000}, u64{0xFFFFFFFFFFFFF000}, 2000 * Mb, 1998 * Mb}) {
    // For the second base, base plus length passes zero and comes out small, so a test of the end
    // address alone would accept it. The last base starts in DRAM but runs past 2000 MB.
    TwelveGb bench;
    bench.Boot();
    bench.Policy<HostBridgePreMemConfig>().S3MemoryBase = base;
    EXPECT_EQ(bench.ModeAfter(S3), "EFI_OUT_OF_RESOURCES") << std::hex << base;
  }
}

// The ACPI variable HOB points at the first page of TSEG, so without TSEG it must not be made at
// all.
TEST(MemoryHobs, WithoutTsegThereIsNothingToSplit) {
  TwelveGb bench;
  bench.Policy<HostBridgePreMemConfig>().TsegSize = 0;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  EXPECT_TRUE(SmramRegions(bench).empty());
  EXPECT_EQ(bench.FindHob<AcpiVariableHob>(), nullptr);
}

// The bad byte at 100 MB lies below PEI memory, so the boot goes on and that range merely loses
// its Tested bit. The one at 1999 MB lies inside 1936 to 2000, where PEI would run, so the boot
// must fail.
TEST(MemoryHobs, MemoryThatFailsItsTestIsNeitherInstalledNorCalledTested) {
  TwelveGb bench;
  bench.Memory().StuckHigh[100 * Mb] = 1;
  ASSERT_EQ(bench.ModeAfter(Cold), "cold");
  EXPECT_THAT(DramResources(bench), Contains(Resource{0, Usable, 1 * Mb, 1935 * Mb}));

  bench.Memory().StuckHigh[1999 * Mb] = 1;
  EXPECT_EQ(bench.ModeAfter(Cold), "EFI_DEVICE_ERROR");
  EXPECT_EQ(u64{bench.Outcome().MemoryLength}, 0);
}

// Page counts are 4 KB each and are rounded up to whole megabytes: 240 pages take 1 MB off the 64,
// and 496 take 2. An entry of type Count ends the list, so the 999 pages after it are ignored. The
// third case adds up to 1 if the sum wraps at 32 bits, and must be refused. The last asks for 2000
// MB where only 1999 are free.
TEST(MemoryHobs, PeiMemoryLeavesRoomForTheLastBootsTypesOrDoesNotFit) {
  using Types = std::vector<MemoryTypeInformation>;
  const std::tuple<u32, Types, u64> cases[] = {
      {64 * MiB, {{MemoryType::AcpiNvs, 240}, {MemoryType::Count, 0}, {MemoryType::Reserved, 999}}, 63 * Mb},
      {64 * MiB, {{MemoryType::AcpiNvs, 240}, {MemoryType::Reserved, 256}}, 62 * Mb},
      {64 * MiB, {{MemoryType::AcpiNvs, 0xFFFFFFFF}, {MemoryType::Reserved, 2}}, 0},
      {2000 * MiB, {}, 0},
  };
  for (const auto& [size, types, installed] : cases) {
    TwelveGb bench;
    bench.Settings.PeiMemorySize = size;
    bench.BeforeInstall([&] {
      const ByteView data = ElementBytes(types);
      std::ranges::copy(
          data, CreateGuidHobZeroed(MemoryTypeInformation::Id, sizeof(GuidHob) + data.size()).value()->Data().begin());
    });
    // An expected length of zero marks the cases that must fail.
    EXPECT_EQ(bench.ModeAfter(Cold), installed != 0 ? "cold" : "EFI_OUT_OF_RESOURCES");
    EXPECT_EQ(u64{bench.Outcome().MemoryLength}, installed);
  }
}

// The callbacks are plain function pointers and cannot capture, so the calls are collected in a
// static vector. Coalesce notes the size it was offered and returns 4096, and CreateState must
// then be given that smaller size. Both recorded calls come from the warm boot, as a cold boot has
// lost the capsule.
TEST(MemoryHobs, ACapsuleIsGatheredOnlyWhenMemoryKeptItsContents) {
  static std::vector<std::pair<usize, usize>> calls;
  static constexpr CapsulePpi Capsule = {
      .Coalesce =
          [](const PeiServices**, void** base, usize* size) {
            calls.emplace_back(reinterpret_cast<usize>(*base), std::exchange(*size, 4096));
            return Status::Success;
          },
      .CreateState =
          [](const PeiServices**, void* base, usize size) {
            calls.emplace_back(reinterpret_cast<usize>(base), size);
            return Status::Success;
          },
  };
  static constexpr PpiDescriptor Descriptor = DescribePpi(&Capsule);

  TwelveGb bench;
  bench.BeforeInstall([] { InstallPpi(Descriptor); });
  for (const sim::PowerEvent event : {Cold, Warm}) {
    bench.Settings.BootMode = PiBootMode::FlashUpdate;
    ASSERT_TRUE(bench.Boot(event).Succeeded());
  }
  EXPECT_THAT(calls, ElementsAre(testing::Pair(1 * Mb, 1935 * Mb), testing::Pair(1 * Mb, 4096)));
}

// Fails the first allocation, then the second, and so on up to the 44th, one in each boot. Exactly
// one of them may stop the boot; the others must be done without. The map sorts its keys, which
// fixes the order of the expected pairs.
TEST(MemoryHobs, OnlyTheSmramHobIsIndispensable) {
  std::map<std::string, int> statuses;
  UntrainedBench bench;
  bench.Boot();
  for (u32 request = 1; request < 45; ++request) {
    bench.Settings.FailingAllocation = request;
    ++statuses[bench.Boot(Warm).Status];
  }
  EXPECT_THAT(statuses, ElementsAre(testing::Pair("EFI_OUT_OF_RESOURCES", 1), testing::Key("EFI_SUCCESS")));
}

}  // namespace
}  // namespace vey::test
