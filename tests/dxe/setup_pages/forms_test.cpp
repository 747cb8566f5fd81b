// Reads the compiled forms back, as a browser would.
#include <set>

#include <fmt/format.h>

#include "tests/dxe/setup_pages/bench.h"
#include "tools/form_compiler/compiler.h"

namespace vey {
namespace {

using ifr::Op;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

std::optional<ifr::Question> QuestionOf(const ifr::Opcode& opcode) {
  const std::set questions = {Op::OneOf, Op::Checkbox, Op::Numeric, Op::Action, Op::Ref, Op::Date, Op::Time};
  return questions.contains(opcode.Code) ? ReadAt<ifr::Question>(opcode.Bytes, 2) : std::nullopt;
}

class Forms : public SetupPages {
 public:
  Forms() { Stored<SetupMiscMemFlags>().Unlocked = 1; }

  void Open(const Guid& formSet) {
    list_ = FindProtocol<FormSetHandleProtocol>()->GetFormSetHiiHandle(&formSet);
    package_ = ExportFormSetIfr(list_).value();
    Opcodes.clear();
    for (ByteReader reader(package_); const auto opcode = ifr::NextOpcode(reader);) {
      Opcodes.push_back(*opcode);
      if (const auto question = QuestionOf(*opcode)) Questions[question->Id] = *question;
      if (const auto store = opcode->As<ifr::VarStore>()) {
        stores_[store->Id] = {std::u16string(opcode->Bytes.begin() + 22, opcode->Bytes.end() - 1), store->Vendor};
      }
    }
  }

  std::string NameOf(VarStoreId store) { return Narrow(stores_.at(store).first); }
  std::string TextOf(StringId id) { return Narrow(GetHiiString(list_, id, DefaultLanguage).View()); }

  // The prompts that a form shows with the stored values; those that are greyed out stand in brackets.
  Lines Shown(FormId wanted) {
    Lines lines;
    FormId form = 0;
    std::vector<Op> scopes;
    std::vector<u16> values;  // the results of the open conditions, and on top the one being evaluated
    const auto holds = [&](Op kind) {
      usize condition = 0;
      return std::ranges::any_of(scopes,
                                 [&](Op scope) { return IsGuard(scope) && values[condition++] && scope == kind; });
    };
    for (const ifr::Opcode& opcode : Opcodes) {
      if (const auto header = opcode.As<ifr::Form>()) form = header->Id;
      if (form != wanted) continue;
      Evaluate(opcode, values);
      if ((QuestionOf(opcode) || opcode.Code == Op::Text) && !holds(Op::SuppressIf) && !holds(Op::DisableIf)) {
        const std::string prompt = TextOf(*ReadAt<StringId>(opcode.Bytes, 2));
        lines.push_back(holds(Op::GrayOutIf) ? "[" + prompt + "]" : prompt);
      }
      if (ReadAt<ifr::OpHeader>(opcode.Bytes)->OpensScope) scopes.push_back(opcode.Code);
      if (opcode.Code == Op::End && !scopes.empty()) {
        if (IsGuard(scopes.back())) values.pop_back();
        scopes.pop_back();
      }
    }
    return lines;
  }

  std::vector<ifr::Opcode> Opcodes;
  std::map<QuestionId, ifr::Question> Questions;

 private:
  static bool IsGuard(Op code) { return code == Op::SuppressIf || code == Op::GrayOutIf || code == Op::DisableIf; }

  u16 ValueOf(QuestionId id) {
    const auto& [name, vendor] = stores_.at(+Questions.at(id).Store);
    return firmware.Variables.Find({name.c_str(), vendor})->Data.at(Questions[id].Offset);
  }

  void Evaluate(const ifr::Opcode& opcode, std::vector<u16>& values) {
    const auto operand = [&](usize offset) { return *ReadAt<u16>(opcode.Bytes, offset); };
    const auto combine = [&](auto operation) {
      values.rbegin()[1] = operation(values.rbegin()[1], values.back());
      values.pop_back();
    };
    switch (opcode.Code) {
      case Op::True: return values.push_back(1);
      case Op::Uint16: return values.push_back(operand(2));
      case Op::QuestionRef1: return values.push_back(ValueOf(operand(2)));
      case Op::EqIdVal: return values.push_back(ValueOf(operand(2)) == operand(4));
      case Op::Not: values.back() = !values.back(); return;
      case Op::And: return combine(std::logical_and());
      case Op::Or: return combine(std::logical_or());
      case Op::LessThan: return combine(std::less());
      default: return;
    }
  }

  HiiHandle list_ = nullptr;
  PoolBytes package_;
  std::map<VarStoreId, std::pair<std::u16string, Guid>> stores_;
};

TEST_F(Forms, DeclareEveryVariableWithItsIdAndSize) {
  const std::pair<Guid, std::string> catalogue[] = {
      {UefiDriversFormSetGuid, ""},
      {AdvancedFormSetGuid,
       "VEY_SetupLanguage:16:2 LegacyPortOptions:1:6 VEY_SecurityOptions:4:15 VEY_BootOptions:6:6 "
       "VEY_AudioAlert:30:2 VEY_LegacyBootOrder:8:104 VEY_UefiBootOrder:9:104 VEY_DeviceOptions:5:5 HddOptions:2:2 "
       "PlatformSupport:10:39 SetupMiscMemFlags:14:5 SecurtiyMemFlags:24:9 SetupMemFlags:26:4 "
       "FactoryConfigFlags:11:24 UefiCAState:34:1 DeviceGuardState:42:1 UefiCaAllowDisable:50:1 BiosPowerOn:20:11 "
       "PlatformPortOptions:32769:3 PlatfromMiscDeviceConfigurations:32771:2 "
       "PlatfromMiscBuiltInDeviceOptions:32772:5 PlatfromMiscBootOptions:32774:3 VEY_GraphicsConfiguration:17:2 "
       "MiscMobileKBCBootOptionConfig:32787:2 BatteryErrorOption:32866:1 ConfigChangePrompt:32870:14 "
       "UmaVideoMemory:32776:13 HybridGraphicsSetup:32773:23 SystemAudioDevice:32836:4 SystemAudioInfo:32837:4 "
       "SmartSoundTech:32839:1 SmartSoundSupport:32840:1 WirelessDevsSupport:34310:3 WirelessDevs:34309:9 "
       "SWRF_LEDCTRL:34306:1 WirelessDev_ID:34311:31 WirelessDevsFeature:34313:15 MiscMobileKBCBuiltInConfig:32779:6 "
       "MiscMobileKBCExtendConfig:32789:4 VeyDimscreen:32775:2 CommonBuiltInDevsConfig:32816:4 "
       "CommonBuiltInDevsSuppress:32817:4 NfcConfigBuiltinOptions:32865:1 NfcOptionImplemented:32864:1 "
       "DisableBatteryOnNextBoot:34314:1 CpuPwrMgmt:32785:2 DeepS3:32781:1 DeepS3Support:32782:1 "
       "MiscMobileKBCPwrMgmt:32786:2 MiscMobileKBCExtendPwrMgmt:32792:1 WakeOnUSB:32780:1 PowerControl:32869:1 "
       "MiscMobileKBCBatteryMgmt:32795:1 IntelTechnologiesOptions:32768:12 TpmOptions:15:4 "
       "MiscMobileKBCDevConfig:32778:3 MiscMobileKBCDevSwapConfig:32788:1 MiscMobileKBCDevHighResConfig:32793:1 "
       "MiscMobileKBCHiddenHotkeyConfig:32794:1 MiscMobileKBCSwapKeysConfig:32796:1 TurboBoostOnDCConfig:34305:2 "
       "FlashMediaReader:32838:2 ExUsbPortConfig2:32848:85 ExUsbPortImplementation2:32849:30 SmartCard:32783:3 "
       "DriveEnable:32882:12 SlotTypeImplemented:32883:12 MeOptions:32770:42 ElectronicLabel:32784:10 "
       "ChipsetAdvancedSetupoptions:32867:172 SoftwareGuardTech:32846:8 VeyHostBaseMacAddress:34057:5 "
       "VeyHBMAPriorityList:34058:21 VeyHBMAAddressSubmit:34059:18 VeyHBMAEmbeddedLanConfig:34070:7 "
       "VEY_UsbControlOptions:29:1 VEY_UsbTypeCController:43:2 VEY_UsbTypeCCount:44:1 "},
      {SecurityFormSetGuid,
       "VEY_SecurityOptions:4:15 TpmOptions:15:4 PlatformSupport:10:39 FactoryConfigFlags:11:24 "
       "SetupMiscMemFlags:14:5 VEY_TAGS:12:324 SecurtiyMemFlags:24:9 SetupMemFlags:26:4 TpmPolicy:36:1 "
       "AdminAtPowerOnAuthPolicy:56:1 PwDisplay:45:2 WakeOnLanPowerOnPasswordPolicy:53:1 A37B8ABB:55:1 "
       "VEY_Platterbolt:25:12 TheftRecoveryFlags:22:33 TheftRecoveryUserDisable:23:2 "
       "IntelTechnologiesOptions:32768:12 SoftwareGuardTech:32846:8 VEY_MbrSaveRestore:27:2 VEY_GptSaveRestore:41:2 "
       "A3521D6A:51:1 FingerPrintReset:31:1 BlockSidAuthSetup:49:2 "},
      {MainFormSetGuid,
       "VEY_BootOptions:6:6 PlatformSupport:10:39 VeyCpuFlags:13:6 SetupMiscMemFlags:14:5 FactoryConfig:18:500 "
       "BuildId:19:112 VEY_MUD:7:390 SecurtiyMemFlags:24:9 SetupMemFlags:26:4 FactoryConfigFlags:11:24 "
       "BiosRollback:37:1 BiosMajorMinorVersion:39:4 RestoreApplyDisplay:46:4 MudAndSysIdsDisplay:47:2 "
       "VeyNetUpdateBiosViaNetwork:28672:1 VeyNetBiosUpdateServerBaseSourceType:28674:1 "
       "VeyNetBiosUpdateFrequencyType:28676:1 VeyNetBiosUpdateAutomaticSetting:28677:1 "
       "VeyNetBiosUpdateForceCheckOnNextReboot:28673:1 VeyNetBiosUpdateServerBaseUserDefinedUrl:28675:512 "
       "VeyNetworkTransferOptUseProxy:28928:1 VeyNetworkTransferOptDnsOptions:28931:1 "
       "VeyNetworkTransferOptIpConfigMethods:28932:1 VeyNetworkTransferOptDataTransferTimeout:28929:2 "
       "VeyNetworkTransferOptForceHttpNoCache:28930:1 VeyNetworkTransferOptProxyServer:28933:512 "
       "VeyNetworkTransferOptDns:28934:512 VeyNetworkTransferOptStaticIp:28935:512 "
       "VeyNetworkTransferOptStaticMask:28936:512 VeyNetworkTransferOptStaticGateway:28937:512 "
       "VEY_UsbTypeCController:43:2 VEY_UsbTypeCCount:44:1 VEY_TAGS:12:324 "},
  };
  const std::map<std::string, Guid> otherVendors = {
      {"FactoryConfigFlags", FactoryDataGuid},
      {"FactoryConfig", FactoryDataGuid},
      {"BuildId", FactoryDataGuid},
      {"VEY_MUD", FactoryDataGuid},
      {"TheftRecoveryFlags", BornOnDateGuid},
      {"VeyNetworkTransferOptDns", NetworkDnsVariableGuid},
  };
  for (const auto& [formSet, expected] : catalogue) {
    Open(formSet);
    std::string declared;
    for (const ifr::Opcode& opcode : Opcodes) {
      const auto store = opcode.As<ifr::VarStore>();
      if (!store) continue;
      const std::string name = NameOf(store->Id);
      declared += fmt::format("{}:{}:{} ", name, +store->Id, +store->Size);
      EXPECT_EQ(Guid{store->Vendor}, otherVendors.contains(name) ? otherVendors.at(name) : VeyVariableGuid) << name;
    }
    EXPECT_EQ(declared, expected);
  }
}

TEST_F(Forms, CallBackForTheQuestionsThatHaveHandlers) {
  const std::tuple<Guid, usize, std::set<QuestionId>> cases[] = {
      {UefiDriversFormSetGuid, 1, {61441}},
      {AdvancedFormSetGuid, 16, {15,    24,    70,    174,   175,   179,   180,   181,   8218,  8219,  12290,
                                 12291, 12292, 12304, 12313, 34048, 34049, 34050, 34051, 34052, 34053, 34054,
                                 34055, 34056, 34060, 34067, 34068, 34304, 34307, 34308, 34315, 34816, 41120}},
      {SecurityFormSetGuid, 8, {15,   16,   17,   18,   19,   20,   8212, 8213, 8214, 8215,  8216,  8220,
                                8221, 8222, 8223, 8224, 8225, 8226, 8230, 8231, 8232, 12305, 12306, 12315}},
      {MainFormSetGuid, 14, {4097,  4098,  4099,  4100,  4101,  4102,  4103,  4104,  4105,  4106,
                             4107,  4108,  4109,  4110,  4111,  4112,  8192,  8197,  12311, 28674,
                             28675, 28677, 28678, 28928, 28929, 28931, 28932, 28933, 28934}},
  };
  for (const auto& [formSet, forms, expected] : cases) {
    Questions.clear();
    Open(formSet);
    std::set<QuestionId> flagged;
    for (const auto& [id, question] : Questions) {
      if (question.Flags & ifr::Flag::Callback) flagged.insert(id);
    }
    EXPECT_EQ(flagged, expected);
    EXPECT_EQ(std::ranges::count(Opcodes, Op::Form, &ifr::Opcode::Code), forms);
  }
}

TEST_F(Forms, BindQuestionsToTheirBytes) {
  Open(AdvancedFormSetGuid);
  Lines bindings;
  for (const auto& [id, question] : Questions) {
    if (question.Store != 0)
      bindings.push_back(fmt::format("{} {} {}", NameOf(question.Store), +question.Offset, TextOf(question.Prompt)));
  }
  EXPECT_THAT(
      bindings,
      testing::IsSupersetOf(
          {"VEY_BootOptions 2 Fast Boot", "VEY_UefiBootOrder 77 UEFI Boot Order", "BiosPowerOn 9 Minute",
           "MeOptions 33 Show Unconfigure ME Confirmation Prompt", "ExUsbPortConfig2 21   Rear USB Port 10",
           "ExUsbPortConfig2 55 Bottom USB Ports", "ExUsbPortConfig2 76 Bottom USB Type-C Downstream Charging",
           "DriveEnable 11 SATA6", "ChipsetAdvancedSetupoptions 30 PPM Package C State Limit",
           "ChipsetAdvancedSetupoptions 150 GenSpeed", "ChipsetAdvancedSetupoptions 170 PCIe Gen3 SW EQ Coeff4 Cp"}));
}

TEST_F(Forms, FollowTheBoardAndEachOther) {
  Open(AdvancedFormSetGuid);
  auto& usb = Stored<ExUsbPortImplementation2>() = {.Sides = {{{1, 1}, {2, 0}, {1, 2}}}, .Dock = 2};
  Stored<ExUsbPortConfig2>().Sides[UsbSide::Left].Enabled = 1;
  EXPECT_THAT(Shown(AdvancedForm::Ports),
              ElementsAre("Serial Port A", "Front USB Ports", "Rear USB Ports", "[  Rear USB Port 1]", "Left USB Ports",
                          "  Left USB Port 1", "  Left USB Port 2", "  Docking USB Ports", "Restrict USB Devices"));
  usb = {};
  Stored<SetupMiscMemFlags>().Unlocked = 0;
  EXPECT_THAT(Shown(AdvancedForm::Ports), ElementsAre("[Serial Port A]", "[Restrict USB Devices]"));
  EXPECT_THAT(Shown(RootForm), Contains("Port Options"));
  Stored<SetupMiscMemFlags>().Unlocked = 1;

  for (const auto& [choices, questions] : {std::pair{5, 1}, {129, 1}, {7, 0}}) {
    Stored<UmaVideoMemory>() = {.Supported = 1, .Choices = static_cast<u8>(choices)};
    EXPECT_EQ(std::ranges::count(Shown(AdvancedForm::BuiltInDevices), "Video memory size"), questions);
  }
  for (const auto& [active, mmio, editable] : {std::tuple{1, 0, true}, {0, 0, false}, {1, 3, false}}) {
    Stored<ChipsetOptions>() = {.Active = static_cast<u8>(active), .MmioSize = static_cast<u16>(mmio)};
    EXPECT_EQ(std::ranges::count(Shown(AdvancedForm::Chipset), "MMIO Size Decrease"), editable);
  }

  Open(SecurityFormSetGuid);
  Stored<SetupMiscMemFlags>().AdminPasswordSet = 1;
  const auto driveForm = [&](Platterbolt drive) {
    return Stored<Platterbolt>() = drive, Shown(SecurityForm::DriveLock);
  };
  EXPECT_THAT(driveForm({}), IsEmpty());
  EXPECT_THAT(driveForm({.Supported = 1}),
              ElementsAre("Automatic Platterbolt", "Set Platterbolt Master Password", "Enable Platterbolt"));
  EXPECT_THAT(
      driveForm({.Supported = 1, .Enabled = 1}),
      ElementsAre("[Automatic Platterbolt]", testing::_, "Change Platterbolt User Password", "Disable Platterbolt"));
  EXPECT_THAT(driveForm({.AutomaticOnOtherSystem = 1}), ElementsAre(testing::_, testing::_, "Continue", "Cancel"));

  Open(MainFormSetGuid);
  Stored<NetUpdateAllowed>().Value = 0;
  EXPECT_THAT(Shown(MainForm::UpdateBios), Contains("[BIOS Update Preferences]"));
  EXPECT_THAT(Shown(MainForm::NetworkSettings), IsEmpty());
}

TEST(FormCompiler, RefusesMistakes) {
  using namespace forms;
  auto& boot = Store<BootOptions>;
  const std::pair<Items, const char*> cases[] = {
      {{Action("A", 7), Checkbox("B", boot.FastBoot).Id(7)}, "taken id 7"},
      {{Checkbox("A", Store<DeviceOptions>.NumLock)}, "no store"},
      {{Line("A").HiddenIf(On(Store<DeviceOptions>.NumLock))}, "no store"},
      {{Line(StringId{900})}, "string 900 has no text"},
      {{Link("A", 2)}, "does not exist"},
      {{Number("A", boot.StartupDelay, {0, 256})}, "does not fit"},
      {{OneOf("A", boot.StartupDelay, Choices({"B"})).Default(1)}, "not one of its options"},
  };
  for (const auto& [items, complaint] : cases) {
    StringTable strings({}, {});
    const FormSet formSet{.Stores = {Declare<BootOptions>(1)}, .Forms = {{1, "Form", items}}};
    EXPECT_THAT([&] { Compile(formSet, strings); },
                testing::ThrowsMessage<CompileError>(testing::HasSubstr(complaint)));
  }
}

}  // namespace
}  // namespace vey
