// What the operating system can leave in every variable that the setup pages and the platform's setup services read,
// swept row by row over the inventory: after a reset the owner's passwords hold, the questions are served, and the
// pages claim what is so.
#include "dxe/include/variable_inventory.h"
#include "tests/dxe/setup_pages/bench.h"

namespace vey {
namespace {

namespace Question = SetupQuestion;
using sim::Bytes;

const std::u16string Admin = u"owners-admin", PowerOn = u"owners-power", Planted = u"planted-secret";

// The owner has set both passwords.
class Owner : public SetupPages {
 public:
  Owner() {
    auto* service = FindProtocol<BiosPasswordProtocol>();
    EXPECT_EQ(service->Set(AdminPasswordName, Admin.c_str(), nullptr), Status::Success);
    EXPECT_EQ(service->Set(PowerOnPasswordName, PowerOn.c_str(), nullptr), Status::Success);
    EXPECT_EQ(service->Commit(true), Status::Success);
    Reboot();
  }

  static bool Verifies(const char16_t* name, const std::u16string& password) {
    const auto* service = FindProtocol<BiosPasswordProtocol>();
    PasswordRecord record;
    usize size = sizeof(record), isSet = 0;
    if (IsError(service->GetRecord(name, u"", &size, &record, &isSet)) || isSet != 1) return false;
    return service->Verify(&record, true, 0, password.c_str(), 2 * password.size());
  }

  Status Enter(QuestionId question, decltype(Typed) typed) {
    Edited<SecurityOptions>();
    Typed = std::move(typed);
    const Status status = Select(question);
    EXPECT_TRUE(Typed.empty());
    Typed.clear();
    return status;
  }

  // What the pages show at the start of a session, before the setup application fills in the session's flags.
  void ExpectFlagsAsTheDriverMakesThem() {
    const auto expect = [&]<typename Flags>(const Flags& made) {
      const auto* stored = firmware.Variables.Find(Flags::Variable);
      ASSERT_NE(stored, nullptr) << Narrow(Flags::Variable.Name);
      EXPECT_EQ(stored->Attributes, VariableAttribute::UntilReset) << Narrow(Flags::Variable.Name);
      EXPECT_EQ(stored->Data, sim::ToBytes(BytesOf(made))) << Narrow(Flags::Variable.Name);
    };
    expect(SetupMiscMemFlags{});
    expect(PwDisplay{});
    expect(RestoreApplyDisplay{});
    expect(MudAndSysIdsDisplay{});
    const auto* security = firmware.Variables.Find(SecurityMemFlags::Variable);
    const auto state = security != nullptr ? ReadAt<SecurityMemFlags>(security->Data) : std::nullopt;
    expect(SecurityMemFlags{.SecurityState = state.value_or(SecurityMemFlags{.SecurityState = 0xEE}).SecurityState});
    for (const VariableId& id : {SetupMemFlags::Variable, PlatformSupport::Variable})
      EXPECT_EQ(firmware.Variables.Find(id)->Attributes, VariableAttribute::UntilReset) << Narrow(id.Name);
  }
};

// Another driver, showing text in its own way, makes its copy in this boot; the operating system can leave one that
// outlasts every reset. Only the first may turn the questions away.
TEST_F(Owner, OnlyATextModeDriverOfThisBootTurnsTheQuestionsAway) {
  const struct {
    u32 Attributes;
    bool MadeBeforeTheDriver, TurnedAway;
  } copies[] = {
      {VariableAttribute::All, true, false},
      {VariableAttribute::NonVolatile | VariableAttribute::Runtime, true, false},
      {VariableAttribute::BootService, false, true},
      {VariableAttribute::UntilReset, false, true},
  };
  for (const auto& [attributes, beforeTheDriver, turnedAway] : copies) {
    SCOPED_TRACE(attributes);
    if (beforeTheDriver) firmware.Variables.Put(TextModeDriverActive::Variable, BytesOf(u8{1}), attributes);
    Reboot();
    if (!beforeTheDriver) firmware.Variables.Put(TextModeDriverActive::Variable, BytesOf(u8{1}), attributes);
    const Status away = Status::Unsupported;
    EXPECT_EQ(Enter(Question::CreateAdminPassword, {}) == away, turnedAway);
    EXPECT_EQ(Enter(Question::ChangePowerOnPassword, turnedAway ? decltype(Typed){} : decltype(Typed){Planted}),
              turnedAway ? away : Status::AccessDenied);
    EXPECT_EQ(
        Enter(Question::ChangeAdminPassword, turnedAway ? decltype(Typed){} : decltype(Typed){Admin, Admin, Admin}),
        turnedAway ? away : Status::Success);
    // A driver can make its own copy, whatever the operating system left.
    if (beforeTheDriver)
      EXPECT_EQ(WriteVariable(TextModeDriverActive::Variable, VariableAttribute::BootService, BytesOf(u8{0})),
                Status::Success);
    firmware.Variables.Set(TextModeDriverActive::Variable, 0, {});
  }
}

// The operating system deletes a flag variable and makes it again non-volatile, with what it likes: both password
// groups greyed out, the factory state, a session unlocked with an administrator password set. The driver makes each
// anew at every start.
TEST_F(Owner, FlagVariablesAreMadeAnewWhateverTheOperatingSystemLeft) {
  const VariableId flags[] = {PwDisplay::Variable, RestoreApplyDisplay::Variable, SecurityMemFlags::Variable,
                              SetupMiscMemFlags::Variable, MudAndSysIdsDisplay::Variable};
  for (const VariableId& id : flags) {
    const usize size = firmware.Variables.Find(id)->Data.size();
    ASSERT_EQ(firmware.Variables.Set(id, 0, {}), Status::Success);
    firmware.Variables.Put(id, Bytes(size, 1), VariableAttribute::All);
  }
  for (int boot = 0; boot < 2; ++boot) {
    Reboot();
    ExpectFlagsAsTheDriverMakesThem();
  }
}

// The names that a row stands for here: every var store of the forms, a few of their custom-default copies.
std::vector<VariableId> Instances(const VariableRow& row) {
  const Text name = row.Name;
  if (name == u"*") {
    std::vector<VariableId> stores;
    for (const SetupStore& store : SetupStores) stores.push_back(store.Variable);
    return stores;
  }
  if (name == u"*_CUSTOM_BS") {
    return {{u"VEY_SecurityOptions_CUSTOM_BS", VeyVariableGuid}, {u"VEY_BootOptions_CUSTOM_BS", VeyVariableGuid}};
  }
  if (name.starts_with(u'?') || name.find(u'#') != name.npos) return {};
  return {{row.Name, row.Vendor}};
}

// Hostile contents, other attributes and wrong sizes, wherever the operating system reaches: a variable with run-time
// access, a volatile one (gone after the reset) or one that is not there.
std::vector<std::pair<std::string, Bytes>> Plantings(const sim::VariableStore::Entry* found) {
  if (found != nullptr && (found->Attributes & VariableAttribute::NonVolatile) != 0 &&
      (found->Attributes & VariableAttribute::Runtime) == 0)
    return {};
  const usize size = found != nullptr ? found->Data.size() : 8;
  std::vector<std::pair<std::string, Bytes>> plantings = {{"zeros", Bytes(size, 0)},
                                                          {"ones", Bytes(size, 0xFF)},
                                                          {"one byte", Bytes(1, 1)},
                                                          {"one byte more", Bytes(size + 1, 1)},
                                                          {"4000 bytes", Bytes(4000, 1)}};
  if (found != nullptr) plantings.emplace_back("remade", found->Data);
  return plantings;
}

// Each kind of planting at once in every name that the operating system reaches; a boot of the setup pages costs too
// much to take them one by one.
TEST_F(Owner, KeepTheirPasswordsAndQuestionsWhateverTheOperatingSystemLeaves) {
  const auto owners = firmware.Variables.Entries;
  std::map<std::string, std::vector<sim::VariableStore::Entry>> plantings;
  for (const VariableRow& row : VariableInventory) {
    if ((row.Readers & (VariableReader::Setup | VariableReader::Platform)) == 0) continue;
    for (const VariableId& id : Instances(row)) {
      for (auto& [how, planted] : Plantings(firmware.Variables.Find(id)))
        plantings[how].push_back({id.Name, id.Vendor, VariableAttribute::All, std::move(planted)});
    }
  }
  EXPECT_GT(plantings["zeros"].size(), 20);
  for (const auto& [how, planted] : plantings) {
    SCOPED_TRACE(how);
    firmware.Variables.Entries = owners;
    for (const auto& entry : planted) {
      firmware.Variables.Set({entry.Name.c_str(), entry.Vendor}, 0, {});
      firmware.Variables.Entries.push_back(entry);
    }
    Reboot();

    EXPECT_TRUE(Verifies(AdminPasswordName, Admin));
    EXPECT_FALSE(Verifies(AdminPasswordName, Planted));
    EXPECT_TRUE(Verifies(PowerOnPasswordName, PowerOn));
    EXPECT_FALSE(Verifies(PowerOnPasswordName, Planted));
    ExpectFlagsAsTheDriverMakesThem();
    EXPECT_EQ(Enter(Question::CreateAdminPassword, {}), Status::AlreadyStarted);
    EXPECT_EQ(Enter(Question::CreatePowerOnPassword, {}), Status::AlreadyStarted);
    EXPECT_EQ(Enter(Question::ChangeAdminPassword, {Planted}), Status::AccessDenied);
    EXPECT_EQ(Enter(Question::ChangePowerOnPassword, {PowerOn, PowerOn, PowerOn}), Status::Success);
    if (how == "ones") {
      EXPECT_TRUE(Restarts(Question::ApplyFactoryDefaults));
      Reboot();
      EXPECT_TRUE(Verifies(AdminPasswordName, Admin));
      ExpectFlagsAsTheDriverMakesThem();
    }
  }
}

}  // namespace
}  // namespace vey
