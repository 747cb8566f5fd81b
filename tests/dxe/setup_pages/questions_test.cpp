#include "base/crc.h"
#include "dxe/include/dialogs.h"
#include "dxe/include/setup_stores.h"
#include "dxe/setup_pages/callback.h"
#include "tests/dxe/setup_pages/bench.h"

namespace vey {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace Question = SetupQuestion;

TEST_F(SetupPages, StartsAnApplicationOncePerSelection) {
  for (const Guid& file : {DiagnosticsAppFileGuid, BiosUpdateAppFileGuid}) {
    firmware.Images.AddFirmwareFile(file, [](auto...) { return Status::Success; });
  }
  Select(Question::Diagnostics);
  Select(Question::UpdateBiosFromMedia);
  ASSERT_EQ(firmware.Images.Started.size(), 2);
  sim::Bytes option(24);
  option[0] = 0x17;
  EXPECT_THAT(firmware.Images.Started[0].LoadOptions, IsEmpty());
  EXPECT_EQ(firmware.Images.Started[1].LoadOptions, option);

  firmware.Variables.Put(TextModeDriverActive::Variable, BytesOf(u8{1}), VariableAttribute::BootService);
  EXPECT_EQ(Select(Question::Diagnostics), Status::Unsupported);
  EXPECT_EQ(firmware.Images.Started.size(), 2);
}

TEST_F(SetupPages, OtherDriversHandlersGetEveryAction) {
  static std::vector<BrowserAction> seen;
  seen.clear();
  FindProtocol<QuestionDispatchProtocol>()->Register(Question::FastBoot, [](SetupCallbackArgs* arguments) {
    seen.push_back(BrowserAction{arguments->Action});
    return Status::DeviceError;
  });
  firmware.Cmos[0x6B] = 0xF0;
  Edited<BootOptions>().FastBoot = 1;
  EXPECT_EQ(Select(Question::FastBoot), Status::Success);
  EXPECT_EQ(seen.size(), 6);
  EXPECT_EQ(firmware.Cmos[0x6B], 0xF1);

  Select(Question::OptionRomPolicy);
  EXPECT_EQ(firmware.Cmos[0x6B], 0xF0);
}

TEST_F(SetupPages, AnswersOnlyForTheQuestionsThatItServes) {
  EXPECT_EQ(Select(15), Status::Unsupported) << "a browser that asks for a default would take success for one";
  QuestionHandler ignoreChanges = nullptr;
  ASSERT_EQ(FindProtocol<QuestionDispatchProtocol>()->GetHandler(Question::IgnoreChangesAndExit, &ignoreChanges),
            Status::Success);
  SetupCallbackArgs another{.Action = BrowserAction::Changed, .Question = Question::SaveChangesAndExit};
  EXPECT_EQ(ignoreChanges(nullptr), Status::InvalidParameter);
  EXPECT_EQ(ignoreChanges(&another), Status::InvalidParameter);
}

TEST_F(SetupPages, SwitchesToTheLanguageChosen) {
  static std::vector<u8> chosen;
  chosen.clear();
  static constexpr LanguageSelectProtocol Languages = {.Set = [](u8 index, bool) {
    chosen.push_back(index);
    return Status::Success;
  }};
  InstallProtocol(Languages);
  EXPECT_EQ(Select(Question::Language, 14), Status::Success);
  EXPECT_THAT(chosen, ElementsAre(14));
}

TEST_F(SetupPages, RestartsOnlyWhenTheQuestionCallsForIt) {
  for (const QuestionId question : {4100, 4101, 4102, 4103, 8220, 8221}) {
    EXPECT_NO_THROW(Follow(question));
    Chosen = {1};  // "Yes", where the question asks
    EXPECT_TRUE(Restarts(question)) << question;
    Chosen.clear();
  }
  Intercept<SetupSaveProtocol>() = {[] { return false; }, [] { return false; }};
  Remove<SetupDefaultsProtocol>();
  for (const QuestionId question : {4100, 4101}) EXPECT_TRUE(Restarts(question)) << question;
  for (const QuestionId question : {4103, 8220, 61441}) {
    Chosen = {1};
    EXPECT_FALSE(Restarts(question)) << question;
    Chosen.clear();
  }
  EXPECT_EQ(firmware.Cmos[0x6D], 0);
}

TEST_F(SetupPages, RestartsIntoOptionRomManagement) {
  firmware.Cmos.fill(0xFF);
  EXPECT_THROW(Follow(Question::OptionRomManagement), sim::SystemReset);
  EXPECT_THAT(std::span(firmware.Cmos).subspan(0x6B, 5), ElementsAre(0xFF, 0, 13, 0, 0xFF));
}

TEST_F(SetupPages, EditsEachTextFieldWithinItsBounds) {
  Edited<SystemTags>(), Edited<BuildId>(), Edited<MachineUniqueData>();
  const std::tuple<QuestionId, const char16_t*, usize, usize, const char*> cases[] = {
      {8192, u"VEY_TAGS", 0, 81, "Asset Tracking Number"},
      {8197, u"VEY_TAGS", 81, 81, "Ownership Tag"},
      {4105, u"BuildId", 0, 55, "Build ID"},
      {4106, u"VEY_MUD", 0, 33, "Serial Number"},
      {4107, u"VEY_MUD", 33, 49, "SKU Number"},
      {4108, u"VEY_MUD", 82, 49, "Product Family"},
      {4109, u"VEY_MUD", 131, 15, "System Board CT Number"},
      {4110, u"VEY_MUD", 146, 41, "Product Name"},
  };
  for (const auto& [question, store, offset, size, title] : cases) {
    sim::Bytes& buffer = EditBuffers[store];
    std::u16string expected(buffer.size() / 2, u'#');
    buffer = sim::ToBytes(ElementBytes(expected));
    const auto enter = [&](std::u16string typed, std::u16string field) {
      Typed = {typed};
      EXPECT_EQ(Select(question), Status::Success);
      field.resize(size);
      EXPECT_EQ(buffer, sim::ToBytes(ElementBytes(expected.replace(offset, size, field)))) << question;
      EXPECT_EQ(Dialogs.back()[1], title);
    };
    enter(std::u16string(100, u'a'), std::u16string(size - 1, u'a'));
    enter(u"", std::u16string(size - 1, u'a'));
    enter(u" ", u"");
  }
  EXPECT_THAT(Dialogs.back(), ElementsAre("", "Product Name", "", "Current Setting: " + std::string(40, 'a'), "",
                                          "*Press the space key followed by the enter key to clear current setting"));
}

TEST_F(SetupPages, StoresOnlyFactoryDataThatSmmAccepts) {
  std::ranges::fill_n(Edited<FactoryConfig>().FeatureByte.begin(), 200, u'x');
  Typed = {u"3K4C0000"};
  EXPECT_EQ(Select(Question::FeatureByte), Status::CrcError);
  const auto part = [](usize length) { return "    " + std::string(length, 'x'); };
  EXPECT_THAT(Dialogs,
              ElementsAre(Lines{"", "Feature Byte", "", "Current Setting: ", part(67), part(67), part(66), "", ""},
                          Lines{"Feature Byte", "Invalid Feature Byte - CRC failed"}));
  EXPECT_EQ(Edited<FactoryConfig>().FeatureByte[0], u'x');

  const std::u16string good(Format(u"3K4C%04x", Crc16(ElementBytes(Text(u"3K4C")))).View());
  Typed = {good};
  EXPECT_EQ(Select(Question::FeatureByte), Status::Success);
  Edited<BuildId>();
  Typed = {u"B-17"};
  EXPECT_EQ(Select(Question::BuildId), Status::Success);
  EXPECT_TRUE(Restarts(Question::SaveChangesAndExit));
  EXPECT_EQ(Stored<FactoryConfig>().FeatureByte.data(), good);
  EXPECT_EQ(Stored<BuildId>().Id.data(), std::u16string(u"B-17"));
}

constexpr VariableId BootOptionsCopy{u"VEY_BootOptions_CUSTOM_BS", VeyVariableGuid};

TEST_F(SetupPages, CustomDefaultsHoldAnUnsavedEditAndFactoryDefaultsUndoIt) {
  Edited<BootOptions>().FastBoot = 1;
  Stored<SecurityOptions>().PromptOnBootMenu = 1;
  Stored<UefiBootOrder>().List.Count = 3;
  EXPECT_EQ(Follow(Question::SaveCustomDefaults), Status::Success);
  EXPECT_EQ(firmware.Variables.Find(BootOptionsCopy)->Attributes, 2);
  EXPECT_EQ(Stored<BootOptions>().FastBoot, 0);

  Reboot();
  for (const auto& [question, fastBoot] : {std::pair{4100, 1}, {4101, 0}}) {
    EXPECT_TRUE(Restarts(question));
    EXPECT_THAT(BytesOf(Stored<BootOptions>()), ElementsAre(1, 0, fastBoot, 0, 1, 1));
    EXPECT_EQ(firmware.Cmos[0x6B], fastBoot);
    EXPECT_EQ(Stored<SecurityOptions>().PromptOnBootMenu, 1);
    EXPECT_EQ(+Stored<UefiBootOrder>().List.Count, 3);
  }
}

// Only the platform's own copy is applied, and only values that the questions offer.
TEST_F(SetupPages, CustomDefaultsAreAppliedOnlyFromTheCopyThatSetupSaved) {
  constexpr VariableId copy{u"CustomDefaults", VeyVariableGuid};
  constexpr u32 saved = VariableAttribute::NonVolatile | VariableAttribute::BootService;
  Edited<BootOptions>().FastBoot = 1;
  EXPECT_EQ(Follow(Question::SaveCustomDefaults), Status::Success);
  EditBuffers.clear();
  const sim::Bytes good = firmware.Variables.Find(copy)->Data;
  // Each setting's value is a 32-bit word of the copy.
  const auto withValue = [&](const VariableId& variable, u16 offset, u32 value) {
    const VarStoreId store = std::ranges::find_if(SetupStores, [&](auto& candidate) {
                               return IsSameVariable(candidate.Variable, variable);
                             })->Id;
    const auto setting = std::ranges::find_if(
        SetupSettings, [&](auto& candidate) { return candidate.Store == store && candidate.Offset == offset; });
    sim::Bytes bytes = good;
    std::ranges::copy(BytesOf(value), bytes.begin() + 4 * (setting - std::begin(SetupSettings)));
    return bytes;
  };
  sim::Bytes longer = good;
  longer.resize(good.size() + 4);
  constexpr u16 hour = offsetof(BiosPowerOn, Hour);

  const std::tuple<const char*, sim::Bytes, u32> copies[] = {
      {"planted at run time", sim::Bytes(4000, 0xFF), VariableAttribute::All},
      {"the saved copy with run-time access", good, VariableAttribute::All},
      {"a value too many", longer, saved},
      {"a value that no question offers", withValue(BootOptions::Variable, offsetof(BootOptions, FastBoot), 2), saved},
      {"an hour past the day", withValue(BiosPowerOn::Variable, hour, 24), saved},
      {"an hour wider than its two bytes", withValue(BiosPowerOn::Variable, hour, 0x10005), saved},
      {"an hour below zero", withValue(BiosPowerOn::Variable, hour, 0xFFFFFFFF), saved},
  };
  for (const auto& [what, bytes, attributes] : copies) {
    firmware.Variables.Put(copy, bytes, attributes);
    EXPECT_TRUE(Restarts(Question::ApplyCustomDefaults));
    EXPECT_THAT(BytesOf(Stored<BootOptions>()), ElementsAre(1, 0, 0, 0, 1, 1)) << what;
  }

  // Saving replaces planted copies: the platform's, and the page's copy of an edit buffer.
  firmware.Variables.Put(copy, sim::Bytes(4000, 0xFF));
  firmware.Variables.Put(BootOptionsCopy, sim::Bytes(6, 0));
  Edited<BootOptions>().FastBoot = 1;
  EXPECT_EQ(Follow(Question::SaveCustomDefaults), Status::Success);
  EXPECT_EQ(firmware.Variables.Find(BootOptionsCopy)->Attributes, VariableAttribute::BootService);
  EditBuffers.clear();
  EXPECT_TRUE(Restarts(Question::ApplyCustomDefaults));
  EXPECT_EQ(Stored<BootOptions>().FastBoot, 1);
}

// Alternative questions on one byte offer different lists, and the board shows one of them: a value that the shown one
// offers is kept, though another list lacks it.
TEST_F(SetupPages, CustomDefaultsKeepAValueThatOnlyTheShownAlternativeOffers) {
  Stored<UmaVideoMemory>().Choices = 5;
  Stored<HybridGraphicsSetup>().Choices = 2;
  Edited<UmaVideoMemory>().Size = 4;
  Edited<HybridGraphicsSetup>().Mode = 0;
  EXPECT_EQ(Follow(Question::SaveCustomDefaults), Status::Success);
  EditBuffers.clear();
  EXPECT_TRUE(Restarts(Question::ApplyFactoryDefaults));
  EXPECT_EQ(Stored<UmaVideoMemory>().Size, 1);
  EXPECT_EQ(Stored<HybridGraphicsSetup>().Mode, 1);

  EXPECT_TRUE(Restarts(Question::ApplyCustomDefaults));
  EXPECT_EQ(Stored<UmaVideoMemory>().Size, 4);
  EXPECT_EQ(Stored<HybridGraphicsSetup>().Mode, 0);
}

class CustomDefaults : public SetupBench {
 public:
  CustomDefaults() {
    Intercept<SetupDefaultsProtocol>().SaveCustomDefaults = [](auto...) { return ++Saves, Status::Success; };
    OthersStores = {{u"Own", {}}};
  }

  // Leaves a list of another driver as the only one.
  void Publish(const sim::Bytes& opcodes, usize packageLength = 0) {
    firmware.Hii.Lists.clear();
    PackageHeader header = HeaderOfPackage(PackageType::Forms, 2 + opcodes.size());
    if (packageLength != 0) header.Length = packageLength - 1;
    ASSERT_TRUE(AddPackageList(GlobalVariableGuid, nullptr, {BytesOf(header), sim::Bytes{0x0E, 2}, opcodes}));
    EditBuffers[u"Own"] = {7};
    std::erase_if(firmware.Variables.Entries, [](auto& entry) { return entry.Name.ends_with(u"_CUSTOM_BS"); });
    Saves = 0;
  }

  // A var store of one byte, "Own", whose name has no terminator.
  static sim::Bytes OwnStore(sim::Bytes before = {}, u8 length = 25) {
    before.insert(before.end(),
                  {0x24, length, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 'O', 'w', 'n'});
    return before;
  }

  Status Save() {
    return SetupCallback(nullptr, BrowserAction::Changing, Question::SaveCustomDefaults, 0, nullptr, nullptr);
  }
  bool Copied() { return firmware.Variables.Find({u"Own_CUSTOM_BS", {}}) != nullptr; }

  static inline int Saves;
};

TEST_F(CustomDefaults, SurviveTheDamagedPackagesOfOtherDrivers) {
  const std::tuple<sim::Bytes, usize, bool> cases[] = {
      {OwnStore(), 0, true},
      {OwnStore({0x24, 4, 0, 0}), 0, true},  // after a var store too short for its fields
      {OwnStore({0x02, 0}), 0, false},       // after an opcode of no length
      {OwnStore({}, 26), 0, false},          // longer than the package
      {OwnStore(), 1, false},                // in a package of no length
      {OwnStore(), 1000, false},             // in a package longer than the list
  };
  for (const auto& [opcodes, lengthPlusOne, copied] : cases) {
    Publish(opcodes, lengthPlusOne);
    EXPECT_EQ(Save(), Status::Success);
    EXPECT_EQ(Copied(), copied);
    EXPECT_EQ(Saves, 1);
  }
}

TEST_F(CustomDefaults, AreSavedWholeOrNotAtAll) {
  Publish(OwnStore());
  Save();
  const usize blocks = firmware.Pool.LiveBlocks();
  for (sim::FailurePoint* point : {&firmware.Pool.Failure, &firmware.Variables.WriteFailure}) {
    for (usize successes = 0; successes == 0 || point->Calls >= point->FailingCall; ++successes) {
      Publish(OwnStore());
      point->FailAfter(successes);
      const bool saved = Save() == Status::Success;
      EXPECT_EQ(Saves, saved);
      EXPECT_EQ(Copied(), saved);
      EXPECT_EQ(firmware.Pool.LiveBlocks(), blocks);
    }
    point->FailingCall = 0;
  }
}

}  // namespace
}  // namespace vey
