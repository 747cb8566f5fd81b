#include "dxe/setup_pages/config_access.h"

#include "dxe/include/smm_messages.h"
#include "dxe/setup_pages/smm_requests.h"
#include "tests/dxe/setup_pages/bench.h"

namespace vey {
namespace {

using testing::ElementsAre;

TEST_F(SetupPages, LoadsAVariableAndSavesOnlyWhatChanged) {
  const std::u16string request = ConfigRequest(BootOptions::Variable);
  const char16_t* progress = nullptr;
  char16_t* results = nullptr;
  ASSERT_EQ(SetupExtractConfig(nullptr, request.c_str(), &progress, &results), Status::Success);
  EXPECT_EQ(PoolString::Adopt(results).View(), request + u"&OFFSET=0&WIDTH=6&VALUE=010100000001");
  EXPECT_EQ(progress, request.c_str() + request.size());

  firmware.Variables.Find(BootOptions::Variable)->Attributes = 3;
  const std::u16string change = request + u"&OFFSET=2&WIDTH=1&VALUE=01";
  const usize writes = firmware.Variables.WriteFailure.Calls;
  for (int time = 0; time < 2; ++time) EXPECT_EQ(SetupRouteConfig(nullptr, change.c_str(), &progress), Status::Success);
  EXPECT_THAT(BytesOf(Stored<BootOptions>()), ElementsAre(1, 0, 1, 0, 1, 1));
  EXPECT_EQ(firmware.Variables.WriteFailure.Calls, writes + 1);
}

TEST_F(SetupPages, WritesNothingForABadOrProtectedConfiguration) {
  const std::u16string boot = ConfigRequest(BootOptions::Variable), setting = u"&OFFSET=0&WIDTH=1&VALUE=07";
  const std::pair<std::u16string, Status> cases[] = {
      {u"", Status::InvalidParameter},
      {boot.substr(0, 43), Status::InvalidParameter},
      {boot.substr(0, boot.find(u"&PATH")), Status::InvalidParameter},
      {std::u16string(boot).replace(36, 1, u"g") + setting, Status::InvalidParameter},
      {std::u16string(boot).replace(37, 1, u"0") + setting, Status::InvalidParameter},
      {boot + setting + u"&OFFSET=6&WIDTH=1&VALUE=07", Status::BufferTooSmall},
      {ConfigRequest({u"Unknown", VeyVariableGuid}) + setting, Status::NotFound},
      {ConfigRequest(FactoryConfigFlags::Variable) + setting, Status::Success},
      {ConfigRequest({u"FactoryConfigFlags2", FactoryDataGuid}) + setting, Status::NotFound},
  };
  const usize writes = firmware.Variables.WriteFailure.Calls, blocks = firmware.Pool.LiveBlocks();
  for (const auto& [configuration, status] : cases) {
    const char16_t* progress = nullptr;
    EXPECT_EQ(SetupRouteConfig(nullptr, configuration.c_str(), &progress), status) << Narrow(configuration);
  }
  EXPECT_EQ(firmware.Variables.WriteFailure.Calls, writes);
  EXPECT_EQ(firmware.Pool.LiveBlocks(), blocks);
}

// Whoever can call a configuration access can read or write only the pages' own stores.
TEST_F(SetupPages, ServeNoVariableThatThePagesDoNotDeclare) {
  const VariableId admin{AdminPasswordName, VeyVariableGuid};
  const std::vector<u8> hash(64, 0x5A), chosen(64, 0xC3);
  firmware.Variables.Put(admin, hash, VariableAttribute::NonVolatile | VariableAttribute::BootService);
  const VariableId undeclared[] = {admin,
                                   {PowerOnPasswordName, VeyVariableGuid},
                                   {u"BootOrder", GlobalVariableGuid},
                                   {SecurityOptions::Variable.Name, FactoryDataGuid},
                                   {u"VEY_BootOptions_CUSTOM_BS", VeyVariableGuid}};
  for (const VariableId& id : undeclared) {
    if (firmware.Variables.Find(id) == nullptr) firmware.Variables.Put(id, hash);
    const char16_t* progress = nullptr;
    char16_t* results = nullptr;
    EXPECT_EQ(SetupExtractConfig(nullptr, ConfigRequest(id).c_str(), &progress, &results), Status::NotFound)
        << Narrow(id.Name);
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(Route(id, chosen), Status::NotFound) << Narrow(id.Name);
    EXPECT_EQ(firmware.Variables.Find(id)->Data, hash) << Narrow(id.Name);
  }

  // A second header does not ride on a declared one.
  const std::u16string boot = ConfigRequest(BootOptions::Variable), password = ConfigRequest(admin);
  const std::u16string mixed[] = {boot + u"&OFFSET=0&WIDTH=1&VALUE=00&" + password + u"&OFFSET=0&WIDTH=1&VALUE=c3",
                                  boot + u"&" + password};
  for (const std::u16string& configuration : mixed) {
    const char16_t* progress = nullptr;
    char16_t* results = nullptr;
    EXPECT_EQ(SetupExtractConfig(nullptr, configuration.c_str(), &progress, &results), Status::InvalidParameter);
    EXPECT_EQ(results, nullptr);
    EXPECT_EQ(SetupRouteConfig(nullptr, configuration.c_str(), &progress), Status::InvalidParameter);
    EXPECT_EQ(Text(progress).substr(0, 6), u"&GUID=");
  }
  EXPECT_EQ(firmware.Variables.Find(admin)->Data, hash);
  EXPECT_EQ(Stored<BootOptions>().NetworkBoot, 1);
}

// The name in a header is the variable that is read, checked and written: one that differs in case, runs on past the
// store's name, or hides another behind a terminator names that variable, never the store it resembles.
TEST_F(SetupPages, ServeAStoreOnlyByItsExactName) {
  const auto header = [](std::u16string_view name, const Guid& vendor) {
    const std::u16string any = ConfigRequest({u"", vendor});
    std::u16string text = any.substr(0, any.find(u"&PATH"));
    for (const char16_t character : name) {
      for (int shift = 12; shift >= 0; shift -= 4) text += u"0123456789abcdef"[(character >> shift) & 0xF];
    }
    return text + u"&PATH=7fff0400&OFFSET=2&WIDTH=1&VALUE=00";
  };
  const VariableId admin{AdminPasswordName, VeyVariableGuid};
  const std::vector<u8> hash(64, 0x5A);
  firmware.Variables.Put(admin, hash, VariableAttribute::NonVolatile | VariableAttribute::BootService);
  const sim::Bytes flags = firmware.Variables.Find(FactoryConfigFlags::Variable)->Data;
  using namespace std::literals;
  const std::tuple<std::u16string_view, Guid, Status> cases[] = {
      {u"vey_bootoptions", VeyVariableGuid, Status::NotFound},
      {u"VEY_BootOptions ", VeyVariableGuid, Status::NotFound},
      {u"AdminPW\0VEY_BootOptions"sv, VeyVariableGuid, Status::NotFound},
      {u"FactoryConfigFlags\0VEY_BootOptions"sv, FactoryDataGuid, Status::Success},
  };
  for (const auto& [name, vendor, status] : cases) {
    const std::u16string configuration = header(name, vendor);
    const char16_t* progress = nullptr;
    EXPECT_EQ(SetupRouteConfig(nullptr, configuration.c_str(), &progress), status) << Narrow(configuration);
    EXPECT_EQ(Stored<BootOptions>().NetworkBoot, 1) << Narrow(configuration);
  }
  EXPECT_EQ(firmware.Variables.Find(admin)->Data, hash);
  EXPECT_EQ(firmware.Variables.Find(FactoryConfigFlags::Variable)->Data, flags);
}

class SmmRequests : public SetupPages {
 public:
  SmmRequests() {
    Intercept<SmmCommunicationProtocol>().Communicate = [](auto, void* buffer, usize*) {
      auto& self = *static_cast<SmmRequests*>(Current);
      auto& message = *static_cast<SmmMessage<FactoryDataSmmRequest>*>(buffer);
      EXPECT_EQ(reinterpret_cast<usize>(buffer), self.Region.Entry(1).PhysicalStart);
      self.Received.emplace_back(std::to_underlying(message.Data.Kind), Narrow(+message.Data.Text));
      message.Data.Answer = self.Answer;
      return Status::Success;
    };
  }

  SmmRegionTable& Region = *FindConfigurationTable<SmmRegionTable>();
  std::vector<std::pair<u64, std::string>> Received;
  Status Answer = Status::Success;
};

TEST_F(SmmRequests, CarryFactoryDataEvenWithoutATerminator) {
  const usize writes = firmware.Variables.WriteFailure.Calls;
  const std::u16string full(250, u'x');
  Edited<TpmOptions>().Enabled = 1;
  Answer = Status::AccessDenied;
  EXPECT_EQ(Route(FactoryConfig::Variable, ElementBytes(full)), Status::AccessDenied);
  EXPECT_EQ(Edited<TpmOptions>().Enabled, 1);

  Answer = Status::Success;
  EXPECT_EQ(Route(FactoryConfig::Variable, ElementBytes(full)), Status::Success);
  EXPECT_EQ(Edited<TpmOptions>().Enabled, 0);
  EXPECT_EQ(Route(BuildId::Variable, ElementBytes(full).first(112)), Status::Success);

  const std::pair<u64, std::string> featureByte{1, std::string(250, 'x')}, buildId{2, std::string(55, 'x')};
  EXPECT_THAT(Received, ElementsAre(featureByte, featureByte, buildId));
  EXPECT_EQ(firmware.Variables.WriteFailure.Calls, writes);
}

TEST_F(SmmRequests, AreNotSentWithoutRoomForTheText) {
  Region.Entry(2).Type = MemoryType::Reserved;
  EXPECT_EQ(SmmFactoryDataRequest(FactoryDataKind::StoreBuildId, u"id"), Status::OutOfResources);
  EXPECT_TRUE(Received.empty());
  EXPECT_EQ(Region.Entry(1).Type, MemoryType::Conventional);

  Remove<SmmCommunicationProtocol>();
  EXPECT_EQ(SmmFactoryDataRequest(FactoryDataKind::StoreBuildId, u"id"), Status::InvalidParameter);
}

}  // namespace
}  // namespace vey
