#include <fmt/ranges.h>

#include "dxe/include/smm_messages.h"
#include "dxe/setup_pages/password_questions.h"
#include "platform/dxe/setup_services/sha256.h"
#include "tests/dxe/setup_pages/bench.h"

namespace vey {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
namespace Question = SetupQuestion;

const std::u16string First = u"first-secret", Second = u"second-secret";

bool HoldsSecret(ByteView bytes) { return !std::ranges::search(bytes, ElementBytes(Text(u"secret"))).empty(); }

class Passwords : public SetupPages {
 public:
  Passwords() {
    firmware.Pool.OnFree = [](ByteView block) { EXPECT_FALSE(HoldsSecret(block)); };
  }
  ~Passwords() override {
    for (const auto& variable : firmware.Variables.Entries) EXPECT_FALSE(HoldsSecret(variable.Data));
  }

  Status Enter(QuestionId question, decltype(Typed) typed) {
    Edited<SecurityOptions>();
    Dialogs.clear();
    Typed = std::move(typed);
    const Status status = Select(question);
    EXPECT_THAT(Typed, IsEmpty());
    return status;
  }

  Status Save() { return Route(BootOptions::Variable, BytesOf(Stored<BootOptions>())); }

  void CreateAdministrator() {
    ASSERT_EQ(Enter(Question::CreateAdminPassword, {First, First}), Status::Success);
    ASSERT_EQ(Save(), Status::Success);
  }

  // Asks the service directly; an empty text stands for no password.
  bool AdministratorIs(const std::u16string& password) {
    const auto* service = FindProtocol<BiosPasswordProtocol>();
    PasswordRecord record;
    usize size = sizeof(record), isSet = 0;
    if (service->GetRecord(AdminPasswordName, u"", &size, &record, &isSet) == Status::NotFound) return password.empty();
    return service->Verify(&record, true, 0, password.c_str(), 2 * password.size());
  }
};

TEST_F(Passwords, TakeEffectOnlyAtASuccessfulSave) {
  Edited<SecurityOptions>().SpacesAllowed = 1;
  Enter(Question::CreateAdminPassword, {First, First});
  EXPECT_EQ(Route(FactoryConfigFlags::Variable, BytesOf(u8{0})), Status::Success);
  firmware.Variables.WriteFailure.FailAfter(0);
  EXPECT_NE(Route(BootOptions::Variable, BytesOf(u8{0})), Status::Success);
  EXPECT_EQ(firmware.Variables.Find({AdminPasswordName, VeyVariableGuid}), nullptr);
  Save();
  EXPECT_EQ(Edited<SecurityOptions>().SpacesAllowed, 0) << "leaving the factory state reloads the options";
  EXPECT_EQ(Enter(Question::CreateAdminPassword, {}), Status::AlreadyStarted);

  Enter(Question::ChangeAdminPassword, {First, Second, Second});
  EXPECT_TRUE(Restarts(Question::IgnoreChangesAndExit));
  Save();
  Reboot();
  EXPECT_TRUE(AdministratorIs(First));
  void* credentials = nullptr;
  usize size = 0;
  EXPECT_EQ(FindProtocol<BiosPasswordProtocol>()->GetCredentials(&credentials, &size), Status::NotFound);
  EXPECT_EQ(credentials, nullptr) << "a hash is no credential";

  Enter(Question::ChangeAdminPassword, {First, u"", u""});
  EXPECT_EQ(Stored<SetupMiscMemFlags>().AdminPasswordSet, 0);
  EXPECT_TRUE(Restarts(Question::SaveChangesAndExit));
  Reboot();
  EXPECT_TRUE(AdministratorIs(u""));
}

TEST_F(Passwords, OfPowerOnAreKeptApartFromTheAdministrators) {
  ASSERT_EQ(Enter(Question::CreatePowerOnPassword, {First, First}), Status::Success);
  EXPECT_EQ(Stored<SetupMiscMemFlags>().PowerOnPasswordSet, 1);
  EXPECT_EQ(Stored<SetupMiscMemFlags>().AdminPasswordSet, 0);
  Save();
  EXPECT_TRUE(AdministratorIs(u""));
  EXPECT_EQ(Enter(Question::ChangeAdminPassword, {First}), Status::AccessDenied);

  EXPECT_EQ(Enter(Question::ChangePowerOnPassword, {First, u"", u""}), Status::Success);
  EXPECT_EQ(Stored<SetupMiscMemFlags>().PowerOnPasswordSet, 0);
  Save();
  Reboot();
  EXPECT_EQ(Enter(Question::CreatePowerOnPassword, {Second, Second}), Status::Success) << "the old one is gone";
}

TEST_F(Passwords, StayAsTheyAreAfterAFailedDialog) {
  CreateAdministrator();
  const Result<std::u16string> escape = Failure(Status::Aborted);
  const Lines invalid = {"Change BIOS Administrator Password", "Invalid Password"};
  const std::string differ = "Passwords are not the same, Please try again";
  const Lines weak = {"Password Policies", "Error : Doesn't meet the Password Policy requirements ",
                      "Please select another password that meets all of the following criteria ",
                      "Password Minimum Length  : 8 characters", "Spaces are NOT allowed.                  "};
  const std::tuple<QuestionId, decltype(Typed), std::vector<Lines>> cases[] = {
      {8213, {Second}, {invalid}},
      {8213, {u""}, {invalid}},
      {8213, {escape}, {}},
      {8213, {First, Second, escape}, {}},
      {8213, {First, Second, u""}, {{invalid[0], differ}}},
      {8213, {First, u"short", u"short"}, {weak}},
      {8212, {First}, {{"Change POST Power-On Password", invalid[1]}}},
      {8232, {First, escape}, {}},
      {8232, {First, Second}, {{"POST Power-On Password", differ}}},
      {8232, {First, u""}, {{"POST Power-On Password", "Passwords must contain characters.  Please try again."}}},
  };
  for (const auto& [question, typed, boxes] : cases) {
    Enter(question, typed);
    EXPECT_EQ(Dialogs, boxes);
    EXPECT_EQ(FindProtocol<BiosPasswordProtocol>()->State(), Status::Success) << "nothing is pending";
  }

  auto& service = Intercept<BiosPasswordProtocol>();
  service.Change = [](auto...) { return Status::DeviceError; };
  service.Commit = [](bool) { return ADD_FAILURE() << "committed", Status::Success; };
  EXPECT_EQ(Enter(8213, {First, Second, Second}), Status::DeviceError);
  Save();
  service.State = [] { return Status::NotReady; };
  EXPECT_EQ(Enter(8213, {}), Status::WriteProtected);
}

TEST_F(Passwords, MustMeetThePolicyAndHonourTheJumper) {
  Stored<SecurityOptions>().NumberRequired = 1;
  EXPECT_EQ(Enter(Question::CreateAdminPassword, {First, First}), Status::SecurityViolation);
  EXPECT_THAT(Dialogs, ElementsAre(Lines{"Password Policies", "Error : Doesn't meet the Password Policy requirements ",
                                         "Please select another password that meets all of the following criteria ",
                                         "Password Minimum Length  : 8 characters",
                                         "At least one number is required in Administrator and User passwords",
                                         "Spaces are NOT allowed.                  "}));

  Intercept<SmmCommunicationProtocol>().Communicate = [](auto, void* message, usize*) {
    auto& query = static_cast<SmmMessage<PlatformQuerySmmRequest>*>(message)->Data;
    query.Answer = query.Command == PlatformQuery::IsJumperRemoved;
    return Status::Success;
  };
  EXPECT_EQ(Enter(Question::CreateAdminPassword, {}), Status::InvalidParameter);
  EXPECT_EQ(Dialogs.at(0).at(0), "Clear Password Jumper Error");
  Edited<SecurityOptions>().HonorClearPasswordJumper = 0;
  EXPECT_EQ(Enter(Question::CreateAdminPassword, {u"secret-1", u"secret-1"}), Status::Success);
}

TEST_F(Passwords, GuardTheSecurityDefaults) {
  CreateAdministrator();
  static std::string sounds;
  sounds.clear();
  Intercept<AudioAlertProtocol>() = {[] { sounds += "no "; }, [] { sounds += "yes"; }};
  Stored<AudioAlert>() = {.Enabled = 1, .Supported = 1};
  Stored<SecurityOptions>().PromptOnBootMenu = 1;

  Typed = {Second, Failure(Status::Aborted), Failure(Status::DeviceError), First};
  for (int refusal = 0; refusal < 3; ++refusal) EXPECT_FALSE(Restarts(Question::RestoreSecurityDefaults));
  EXPECT_THAT(Dialogs, ElementsAre(Lines{"BIOS Administrator Password", "Invalid Password"}));
  EXPECT_TRUE(Restarts(Question::RestoreSecurityDefaults));
  EXPECT_EQ(sounds, "no yes");
  EXPECT_EQ(Stored<SecurityOptions>().PromptOnBootMenu, 0);
  EXPECT_TRUE(AdministratorIs(u""));
}

TEST_F(Passwords, AreNotWaivedByAFailureOrAPlantedFlag) {
  CreateAdministrator();
  sim::FailurePoint& memory = firmware.Pool.Failure;
  for (usize successes = 0; successes == 0 || memory.Calls >= memory.FailingCall; ++successes) {
    Typed = {Second};
    memory.FailAfter(successes);
    EXPECT_FALSE(VerifyAdminPassword());
  }
  memory.FailingCall = 0;

  Remove<PasswordInputProtocol>();
  for (const auto& [attributes, passes] : {std::pair{7, false}, {6, true}, {3, true}}) {
    firmware.Variables.Put({u"SmcInProgress", VeyVariableGuid}, BytesOf(u8{1}), attributes);
    EXPECT_EQ(VerifyAdminPassword(), passes) << attributes;
  }
}

// Any driver can write a record: only the checks that the service made itself count, and only for its two passwords.
TEST_F(Passwords, HonourOnlyTheServicesOwnVerdicts) {
  CreateAdministrator();
  const auto& service = *FindProtocol<BiosPasswordProtocol>();
  const auto verify = [&](PasswordRecord& record, const std::u16string& password) {
    return service.Verify(&record, true, 0, password.c_str(), 2 * password.size());
  };
  for (const auto& [index, filler] : {std::pair<u8, u8>{0, 1}, {0, 0xFF}, {1, 1}, {2, 1}, {0xFF, 1}}) {
    PasswordRecord forged;
    forged.fill(filler);
    forged[0] = index;
    EXPECT_FALSE(service.Clear(&forged)) << +index;
    EXPECT_EQ(service.Change(&forged, true, u"Another-secret"), Status::AccessDenied) << +index;
    if (index >= 2) EXPECT_FALSE(verify(forged, First)) << +index;
  }
  EXPECT_EQ(service.Commit(true), Status::Success);
  EXPECT_TRUE(AdministratorIs(First));

  // A copy taken before the check proves nothing, and a verdict serves one change.
  PasswordRecord record;
  usize size = sizeof(record), isSet = 0;
  ASSERT_EQ(service.GetRecord(AdminPasswordName, u"", &size, &record, &isSet), Status::Success);
  PasswordRecord unchecked = record;
  ASSERT_TRUE(verify(record, First));
  EXPECT_FALSE(service.Clear(&unchecked));
  EXPECT_TRUE(service.Clear(&record));
  EXPECT_FALSE(service.Clear(&record));
  EXPECT_EQ(service.Commit(true), Status::Success);
  EXPECT_TRUE(AdministratorIs(u""));
}

// A driver that runs just after a check knows the time and can read the time-stamp counter, so it can try every
// proof that they could have given. None of them may clear the password.
TEST_F(Passwords, GiveProofsThatTheTimeAndCounterDoNotForetell) {
  CreateAdministrator();
  Reboot();
  const auto& service = *FindProtocol<BiosPasswordProtocol>();
  PasswordRecord record;
  usize size = sizeof(record), isSet = 0;
  ASSERT_EQ(service.GetRecord(AdminPasswordName, u"", &size, &record, &isSet), Status::Success);
  ASSERT_TRUE(service.Verify(&record, true, 0, First.c_str(), 2 * First.size()));

  const u64 counter = __builtin_ia32_rdtsc();
  Time now{};
  Runtime().GetTime(&now, nullptr);
  constexpr platform::Digest FirstOfTheBoot{};
  constexpr u64 Window = u64{1} << 21;  // far more cycles than a return from the check takes
  bool cleared = false;
  for (u64 back = 0; back < Window && !cleared; ++back) {
    PasswordRecord forged{};
    const platform::Digest guess = platform::Sha256({FirstOfTheBoot, BytesOf(now), BytesOf(counter - back)});
    std::ranges::copy(guess, forged.begin() + 1);
    cleared = service.Clear(&forged);
  }
  EXPECT_FALSE(cleared);
  EXPECT_EQ(service.Commit(true), Status::Success);
  EXPECT_TRUE(AdministratorIs(First));
}

TEST(Sha256, MatchesTheStandardsExamples) {
  const auto hash = [](std::string_view text) {
    return fmt::format("{:02x}", fmt::join(platform::Sha256({ElementBytes(text)}), ""));
  };
  EXPECT_EQ(hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// Restoring the security defaults drops a password that waits for a save, whether or not the restore works. The
// service here restores settings only, so that what becomes of the password is the page's doing alone.
TEST_F(Passwords, ThatArePendingAreDroppedByRestoringTheSecurityDefaults) {
  Intercept<SetupDefaultsProtocol>().RestoreSecurityDefaults = [](auto...) { return Status::DeviceError; };
  ASSERT_EQ(Enter(Question::CreatePowerOnPassword, {First, First}), Status::Success);
  EXPECT_FALSE(Restarts(Question::ConfirmSecurityDefaults));
  Save();
  Reboot();
  ASSERT_EQ(Enter(Question::CreatePowerOnPassword, {Second, Second}), Status::Success) << "none was kept";

  Intercept<SetupDefaultsProtocol>().RestoreSecurityDefaults = [](auto...) { return Status::Success; };
  EXPECT_TRUE(Restarts(Question::ConfirmSecurityDefaults));
  Reboot();
  EXPECT_EQ(Enter(Question::CreatePowerOnPassword, {First, First}), Status::Success) << "none was kept";
}

// Where no password is asked, the action on the Security page asks as its form does; the form's own "Yes" does not.
TEST_F(Passwords, ThatAreNotAskedForLeaveTheSecurityDefaultsToAQuestion) {
  ASSERT_EQ(Enter(Question::CreatePowerOnPassword, {First, First}), Status::Success);
  Save();
  Reboot();
  const Lines question = {"Restore Security Settings to Factory Defaults"};
  for (const Result<u64> answer : {Result<u64>(0), Result<u64>(Failure(Status::Aborted)), Result<u64>(2)}) {
    Dialogs.clear();
    Chosen = {answer};
    EXPECT_FALSE(Restarts(Question::RestoreSecurityDefaults));
    EXPECT_THAT(Dialogs, ElementsAre(question));
  }
  EXPECT_EQ(Enter(Question::CreatePowerOnPassword, {}), Status::AlreadyStarted) << "the password is kept";
  Dialogs.clear();
  Chosen = {1};
  EXPECT_TRUE(Restarts(Question::RestoreSecurityDefaults));
  EXPECT_THAT(Dialogs, ElementsAre(question));

  Reboot();
  ASSERT_EQ(Enter(Question::CreatePowerOnPassword, {First, First}), Status::Success) << "the restore removed it";
  Save();
  Dialogs.clear();
  EXPECT_TRUE(Restarts(Question::ConfirmSecurityDefaults));
  EXPECT_THAT(Dialogs, IsEmpty());
}

// A browser saves only what the user changed: a password left waiting changes the byte of its box, away from the
// stored one whichever way the box was ticked, so that the page counts as changed and any save commits it; a
// dialog that leaves none waiting refuses the change.
TEST_F(Passwords, ThatArePendingChangeTheirBoxSoThatTheBrowserSavesThem) {
  const Result<std::u16string> escape = Failure(Status::Aborted);
  const std::tuple<QuestionId, decltype(Typed), bool> cases[] = {
      {Question::CreatePowerOnPassword, {First, First}, true},
      {Question::CreatePowerOnPassword, {escape}, false},
      {Question::CreatePowerOnPassword, {First, Second}, false},
      {Question::CreateAdminPassword, {u"", u""}, false},
  };
  Edited<SecurityOptions>();
  for (const u8 stored : {0, 1}) {
    for (const auto& [question, typed, kept] : cases) {
      Stored<SecurityMemFlags>().PasswordChanged = stored;
      for (const u8 shown : {0, 1}) {
        u8 box = shown;
        Typed = typed;
        const Status answer = Tick(question, box);
        EXPECT_THAT(Typed, IsEmpty());
        EXPECT_EQ(answer == Status::Success, kept) << question;
        EXPECT_NE(answer, Status::Unsupported) << "which would let the change stand";
        EXPECT_EQ(box, kept ? stored ^ 1 : shown);
        FindProtocol<BiosPasswordProtocol>()->Commit(false);
      }
    }
  }

  u8 box = 0;
  Typed = {First, First};
  ASSERT_EQ(Tick(Question::CreatePowerOnPassword, box), Status::Success);
  auto flags = Stored<SecurityMemFlags>();
  flags.PasswordChanged = box;
  EXPECT_EQ(Route(SecurityMemFlags::Variable, BytesOf(flags)), Status::Success);
  Reboot();
  EXPECT_NE(firmware.Variables.Find({PowerOnPasswordName, VeyVariableGuid}), nullptr);
  EXPECT_EQ(Stored<SecurityMemFlags>().PasswordChanged, 0) << "each start clears it";
}

}  // namespace
}  // namespace vey
