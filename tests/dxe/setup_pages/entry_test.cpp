#include <numeric>

#include "dxe/include/smm_messages.h"
#include "tests/dxe/setup_pages/bench.h"

namespace vey {
namespace {

using testing::ElementsAre;
using SetupEntry = SetupBench;

TEST_F(SetupEntry, SpreadsThePlatformDataAndCompletesThemAtEndOfDxe) {
  Intercept<PlatformSupportDataProtocol>().Get = [](PlatformData* data, auto) {
    std::iota(MutableBytesOf(*data).begin(), MutableBytesOf(*data).end(), 100);
    return Status::Success;
  };
  Stored<HddOptions>().Mode = 2;
  ASSERT_EQ(StartDriver(), Status::Success);

  sim::Bytes expected = {106, 107, 0,   0,   0,   0,   0,   108, 100, 101, 0,   102, 103,
                         0,   104, 105, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118,
                         119, 1,   120, 121, 122, 123, 0,   125, 126, 127, 129, 130, 131};
  EXPECT_EQ(firmware.Variables.Find(PlatformSupport::Variable)->Data, expected);
  EXPECT_EQ(firmware.Variables.Find(PlatformSupport::Variable)->Attributes, 6);
  EXPECT_THAT(BytesOf(Stored<SetupMemFlags>()), ElementsAre(0, 0, 0, 1));
  EXPECT_THAT(BytesOf(Stored<SecurityMemFlags>()), ElementsAre(0, 0, 0, 0, 0, 0, 0, 1, 0));

  SignalEventGroup(EndOfDxeEventGroup);
  expected[32] = 124;
  EXPECT_EQ(firmware.Variables.Find(PlatformSupport::Variable)->Data, expected);
}

TEST_F(SetupEntry, LeavesNothingBehindWhenItFails) {
  const usize blocks = firmware.Pool.LiveBlocks();
  usize successes = 0;
  for (;; ++successes) {
    firmware.Pool.Failure.FailAfter(successes);
    if (StartDriver() == Status::Success) break;
    EXPECT_TRUE(firmware.Hii.Lists.empty());
    for (const Guid& id : {ConfigAccessProtocol::Id, SetupStringProtocol::Id, FormSetHandleProtocol::Id}) {
      EXPECT_FALSE(IsProtocolInstalled(id));
    }
    EXPECT_EQ(firmware.Pool.LiveBlocks(), blocks);
  }
  EXPECT_EQ(successes, 9);  // the records, then a path and a package list for each form set
}

TEST_F(SetupPages, FindsEachSlotInItsOwnList) {
  const std::tuple<u32, Guid, StringId> cases[] = {
      {0, SecurityFormSetGuid, 979}, {23, SetupStringPackageListGuid, 517},
      {29, MainFormSetGuid, 726},    {67, MainFormSetGuid, 794},
      {68, MainFormSetGuid, 763},    {98, AdvancedFormSetGuid, 566},
      {104, MainFormSetGuid, 684},   {109, AdvancedFormSetGuid, 567},
  };
  const auto lookup = FindProtocol<SetupStringProtocol>()->LookupSetupString;
  HiiHandle list = nullptr;
  StringId id = 0;
  for (const auto& [slot, owner, expected] : cases) {
    ASSERT_EQ(lookup(slot, &list, &id), Status::Success);
    EXPECT_EQ(firmware.Hii.Find(list)->Id, owner) << slot;
    EXPECT_EQ(id, expected) << slot;
  }
  EXPECT_EQ(lookup(112, &list, &id), Status::NotFound);
  EXPECT_EQ(lookup(116, &list, &id), Status::InvalidParameter);
  EXPECT_EQ(SlotText(84), "Select Language");

  RemovePackageList(FindPackageList(AdvancedFormSetGuid));
  EXPECT_EQ(lookup(84, &list, &id), Status::NotFound);
}

}  // namespace
}  // namespace vey
