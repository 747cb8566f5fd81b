// The driver as AMT and the boot-device-selection core meet it.
#include "dxe/boot_flow/amt_boot.h"
#include "dxe/boot_flow/lib/fast_boot.h"
#include "dxe/boot_flow/lib/path_list.h"
#include "dxe/boot_flow/usb_redirection.h"
#include "dxe/include/management_engine.h"
#include "tests/dxe/boot_flow/bench.h"

namespace vey::test {
namespace {

constexpr VariableId SecureBootEnable{u"SecureBootEnable", "F0A30BC7-AF08-4556-99C4-001009C93A44"_guid};
constexpr VariableId RestoreMarker{u"RestoreBootSettings", "118B3C6F-98D6-4D05-96B2-90E4CBB74034"_guid};
constexpr VariableId ConIn{u"ConIn", GlobalVariableGuid};

class Remote : public Bench {
 protected:
  static const AmtBootProtocol& Protocol() { return *FindProtocol<AmtBootProtocol>(); }

  // Counts the resets on the way.
  int BootToTheEnd() {
    int resets = 0;
    for (Reboot(); resets < 5 && Resets([&] { StartDriver(), Hooks.BeforeBoot(); });) ++resets;
    return resets;
  }

  void Poke(u64 address, auto value) {
    for (const u8 byte : BytesOf(value)) Machine.Memory[address++] = byte;
  }

  void PlugManagementEngine() {
    static constexpr HeciProtocol Heci{
        .SendMsg =
            [](u32 device, const void* message, u32 size, u8 host, u8 me) {
              EXPECT_EQ(std::tuple(device, host, me), std::tuple(0, 1, 2));
              return Self().Sent.push_back(ToBytes({static_cast<const u8*>(message), size})), Status::Success;
            },
        .GetMeStatus = [](u32* status) { return *status = Self().MeStatus, Status::Success; },
        .GetMeMode = [](u32* mode) { return *mode = 0, Status::Success; }};
    InstallProtocol(Heci);
    InstallProtocol(MePolicyProtocol::Id, &Policy);
    SetHobs({}, {{MeDataHob::Id, ToBytes(BytesOf(MeDataHob{.Flags = 7, .OsWatchdogTimer = 0x1234}))},
                 {MePlatformInfoHob::Id, ToBytes(BytesOf(MePlatformInfoHob{.Platform = 0x400}))}});
  }

  static Remote& Self() { return *static_cast<Remote*>(Current); }

  struct [[gnu::packed]] {
    ConfigBlockTable Table{.Header = {.Size = 68}, .BlockCount = 1};
    MePolicyBlock Block{{.Size = 32, .Id = MePolicyBlock::Id}, 0x10};
  } Policy;
  u32 MeStatus = 0x80;
  std::vector<Bytes> Sent;
};

TEST_F(Remote, RedirectionSuspendsSecureBootForItsOwnBootsOnly) {
  Machine.Variables.Put(SecureBootEnable, Bytes{1}, 3);
  Machine.Variables.Put(RestoreMarker, Bytes{0});  // planted
  const struct {
    AmtScript Script;
    int Resets;
    u8 Enabled;
  } boots[] = {{{.Redirection = true}, 1, 0},
               {{.Redirection = true}, 0, 0},
               {{}, 1, 1},
               {{.Redirection = true, .KeepSecureBoot = true}, 0, 1},
               {{.Redirection = true}, 1, 0},
               {{.Present = false}, 1, 1}};
  for (const auto& [script, resets, enabled] : boots) {
    Amt = script;
    EXPECT_EQ(BootToTheEnd(), resets);
    EXPECT_EQ(Get(SecureBootEnable), Bytes{enabled});
  }

  for (const VariableId& blocked : {RestoreMarker, SecureBootEnable}) {
    Amt = {.Redirection = true};
    Machine.Variables.OnWrite = [&](const VariableId& id) {
      return Text(id.Name) == blocked.Name ? Status::WriteProtected : Status::Success;
    };
    EXPECT_EQ(BootToTheEnd(), 0);
    EXPECT_EQ(Get(SecureBootEnable), Bytes{1});
  }
}

TEST_F(Remote, SecureBootComesBackWhateverFails) {
  Machine.Variables.Put(SecureBootEnable, Bytes{1}, 3);
  const auto check = [&] {
    Amt.Redirection = false;
    BootToTheEnd();
    EXPECT_EQ(Get(SecureBootEnable), Bytes{1});
    EXPECT_FALSE(VariableExists(RestoreMarker));
  };
  const auto linkToAmt = [&] { AmtBootInterface.AmtInit(); };
  UnderEveryFailure([&] { Amt.Redirection = true; }, linkToAmt, check);
  Amt.Redirection = true;
  BootToTheEnd();
  UnderEveryFailure([&] { Amt.Redirection = false; }, linkToAmt, check);
}

TEST_F(Remote, KeyboardLockEmptiesConInUntilItIsLifted) {
  const Path keyboard = UsbPath(3);
  Machine.Variables.Put(ConIn, keyboard.Data);
  const auto setUpConsoles = [&] {
    Hooks.ConsoleSetup();
    InstallProtocol(ConsoleRedirectionReadyGuid, nullptr);
  };
  Amt.KeyboardLocked = true;
  for (int boot = 0; boot < 2; ++boot) {
    Reboot();
    StartDriver();
    setUpConsoles();
    EXPECT_FALSE(VariableExists(ConIn));
    EXPECT_TRUE(Machine.Pcds[307]);
  }

  Amt.KeyboardLocked = false;
  UnderEveryFailure([&] { StartDriver(); }, setUpConsoles,
                    [&] {
                      setUpConsoles();
                      const auto restored = ReadPathList(ConIn);
                      EXPECT_EQ(restored->size(), 3u);
                      EXPECT_TRUE(MatchDevicePaths(*restored, keyboard));
                    });
}

TEST_F(Remote, SerialOverLanJoinsTheConsoles) {
  constexpr VariableId ConOut{u"ConOut", GlobalVariableGuid};
  Machine.Variables.Put(ConOut, Bytes{1, 1, 0, 0, 9});
  Put(MeOptions{.SolTerminalVt100 = 1});
  Machine.Cmos[0x6B] = 1;
  Amt.Sol = true;
  for (const u8 permitted : {1, 0}) {
    Put(MeBiosExtensionSetup{.Redirection = permitted});
    Reboot();
    StartDriver();
    Hooks.ConsoleSetup();
    InstallProtocol(ConsoleRedirectionReadyGuid, nullptr);
    EXPECT_EQ(IsFastBootMode(), !permitted);
    EXPECT_EQ(IsProtocolInstalled(AmtSolActiveGuid), permitted);
    EXPECT_EQ(Get(ConOut), permitted ? (PciPath(0x16, 3) / UartNode{} / Vt100PlusTerminal).Data : Bytes{});

    // A remote terminal has 24 rows; the first mode that fits it wins.
    static usize chosen;
    static TextOutputProtocol::State state{.MaxMode = 4};
    static TextOutputProtocol terminal{.QueryMode =
                                           [](auto, usize mode, usize* columns, usize* rows) {
                                             constexpr std::pair<usize, usize> Modes[] = {
                                                 {80, 25}, {100, 31}, {80, 24}, {80, 24}};
                                             return std::tie(*columns, *rows) = Modes[mode], Status::Success;
                                           },
                                       .SetMode = [](auto, usize mode) { return chosen = mode, Status::Success; },
                                       .Mode = &state};
    chosen = 9;
    System().ConOut = &terminal;
    Hooks.BeforeBoot();
    EXPECT_EQ(chosen, permitted ? 2 : 9);
  }
}

TEST_F(Remote, HotKeyAsksForThePasswordOnceMebxIsThere) {
  static std::map<ScanCode, Status (*)(KeyData*)> notifies;
  static constexpr TextInputExProtocol Keyboard{.RegisterKeyNotify = [](auto, const KeyData* key, auto notify, void**) {
    return notifies[key->Key.Scan] = notify, Status::Success;
  }};
  const auto press = [](ScanCode scan) {
    KeyData key{{scan}};
    return notifies.at(scan)(&key);
  };
  PlugManagementEngine();
  Put(MeBiosExtensionSetup{.CiraPrompt = 1});
  StartDriver();
  Hooks.AmtHotKeys();
  InstallProtocol(Keyboard);

  usize index = 0;
  const char16_t* text = nullptr;
  EXPECT_EQ(Protocol().AmtGetPromptString(&index, &text), Status::Success);
  EXPECT_TRUE(Text(text).starts_with(u"\n\nPress [F4]"));
  EXPECT_EQ(Protocol().AmtGetPromptString(&index, &text), Status::NotFound);

  EXPECT_EQ(press(ScanCode::F6), Status::Success);
  EXPECT_EQ(press(ScanCode::F4), Status::NotFound);
  EXPECT_EQ(Log, Lines{});
  InstallProtocol(MebxLaunchProtocolGuid, nullptr);
  EXPECT_EQ(u32{Policy.Block.Flags}, 0x10u);
  PromptAnswers = {Status::Success};
  StartMenu(StartupMenuKey::EntryF6);
  EXPECT_EQ(u32{Policy.Block.Flags}, 0x810u);
  StartMenu(StartupMenuKey::EntryF4);
  EXPECT_EQ(u32{Policy.Block.Flags}, 0x18u);

  // When F4 comes first, help is called without a password; other keys are not the driver's.
  Reboot();
  TakeLog();
  PlugManagementEngine();
  Policy.Block.Flags = 0x810;
  StartDriver();
  Hooks.AmtHotKeys();
  InstallProtocol(Keyboard);
  KeyData other{{ScanCode::F1}};
  EXPECT_EQ(Protocol().AmtKeyPressed(&other), Status::NotFound);
  EXPECT_EQ(press(ScanCode::F4), Status::Success);
  EXPECT_EQ(press(ScanCode::F6), Status::NotFound);
  EXPECT_EQ(u32{Policy.Block.Flags}, 0x18u);
  EXPECT_EQ(Log, Lines{});
}

TEST_F(Remote, WatchdogMessages) {
  PlugManagementEngine();
  StartDriver();
  Protocol().AmtSetValue(AmtAction::StartBiosWatchdog);  // its timer is 0
  Protocol().AmtSetValue(AmtAction::StartOsWatchdog);
  InstallProtocol(AmtMessageTriggerGuid, nullptr);
  MeStatus = 0x81;
  EXPECT_TRUE(Protocol().AmtSetValue(AmtAction::StopWatchdog));
  EXPECT_EQ(Sent, (std::vector<Bytes>{
                      {2, 0x12, 0x13, 0x10, 0x34, 0x12, 0x23, 0x6F, 0, 0x48, 0x10, 0xFF, 0xFF, 0, 0, 0x40, 4, 0, 0, 0},
                      {2, 2, 0x14, 0x10}}));
}

TEST_F(Remote, WarnsAboutTheManagementEngine) {
  StartDriver();
  Poke(0xF80B0002, u16{0x9D3A});
  const std::pair<u32, Text> cases[] = {{0x00005, u""},
                                        {0x00015, u"WARNING!! - "},
                                        {0x22014, u""},
                                        {0x30005, u"Soft Tempora"},
                                        {0x50005, u"HMRFPO Enabl"}};
  for (const auto& [status, start] : cases) {
    Poke(0xF80B0040, status);
    EXPECT_EQ(Hooks.ShowWarnings(), Status::NotFound);
    EXPECT_EQ(Narrow(std::exchange(Machine.Screen, {}).substr(0, 12)), Narrow(start));
  }
  // With the ME's function hidden, PEI left a copy of its status.
  Poke(0xF80B0002, u16{0xFFFF});
  SetHobs({}, {{MeFirmwareStatusHob::Id, ToBytes(BytesOf(u32{0x30005}))}});
  Hooks.ShowWarnings();
  EXPECT_EQ(Narrow(std::exchange(Machine.Screen, {}).substr(0, 12)), "Soft Tempora");

  Poke(0xF80B0002, u16{0x9D3A});
  Poke(0xF80B0040, 0x40015);
  EXPECT_TRUE(Resets(Hooks.ShowWarnings));
  EXPECT_EQ(Machine.StalledMicroseconds, 5'000'000u);
}

TEST_F(Remote, SetupRequestNeedsTheAdministrator) {
  Amt.EnterSetup = true;
  StartDriver();
  EXPECT_TRUE(Hooks.EnterSetupQuery());
  EXPECT_EQ(Hooks.AmtBoot(), Status::AccessDenied);
  EXPECT_TRUE(ShownItems.empty());
  PromptAnswers = {Status::Success};
  EXPECT_EQ(Hooks.AmtBoot(), Status::Success);
  EXPECT_FALSE(ShownItems.empty());
}

TEST_F(Remote, PausedBootWaitsForAKeyBeforeAnythingElse) {
  static TextInputProtocol keyboard{.WaitForKey = reinterpret_cast<Event>(&keyboard)};
  static std::vector<Event> waitedFor;
  System().ConIn = &keyboard;
  Boot().WaitForEvent = [](usize count, const Event* events, usize* index) {
    waitedFor.assign(events, events + count);
    return *index = 0, Status::Success;
  };
  Amt.Pause = Amt.EnterSetup = true;
  StartDriver();
  EXPECT_EQ(Hooks.AmtBoot(), Status::Success);
  EXPECT_EQ(waitedFor, std::vector{keyboard.WaitForKey});
  EXPECT_EQ(Log, Lines{});
}

// The platform's hot-key service asks through these slots.
TEST_F(Remote, EachSlotAnswersItsOwnQuestion) {
  Amt.Request = {.BootOptions = 0x1234};
  StartDriver();
  u16 options = 0;
  EXPECT_TRUE(Protocol().AmtGetValue(AmtValue::BootOptions, &options));
  EXPECT_EQ(options, 0x1234);
  u16 untouched = 7;
  EXPECT_FALSE(Protocol().AmtGetValue(AmtValue{7}, &untouched));
  EXPECT_EQ(untouched, 7);
  EXPECT_FALSE(Protocol().AmtSetValue(AmtAction{5}));

  const std::pair<Handle, bool> devices[] = {
      {Plug<PciDevice>(PciPath(0x16, 3), PciLocation{.Bus = 2, .Device = 0x16, .Function = 3}).Device, true},
      {Plug<PciDevice>(PciPath(0x16, 2), PciLocation{.Device = 0x16, .Function = 2}).Device, false},
      {Machine.Handles.AddDevice(PciPath(0x16, 3)), false}};
  for (const auto& [device, isSol] : devices) {
    Handle inOut = device;
    EXPECT_TRUE(Protocol().AmtGetValue(AmtValue::IsSolDevice, &inOut));
    EXPECT_EQ(*reinterpret_cast<const u8*>(&inOut), isSol);  // a BOOLEAN in place of the handle
  }

  using Slot = bool (*AmtBootProtocol::*)();
  const std::pair<bool AmtScript::*, Slot> queries[] = {
      {&AmtScript::Redirection, &AmtBootProtocol::AmtIsStorageRedirectionActive},
      {&AmtScript::EnterSetup, &AmtBootProtocol::AmtIsEnterSetupRequested},
      {&AmtScript::Pause, &AmtBootProtocol::AmtIsPauseBootRequested},
      {&AmtScript::InhibitPrompt, &AmtBootProtocol::AmtIsPromptInhibited},
      {&AmtScript::KeyboardLocked, &AmtBootProtocol::AmtIsKeyboardLocked},
      {nullptr, &AmtBootProtocol::AmtGetSpareState},
  };
  for (const auto& [asked, _] : queries) {
    Amt = {};
    if (asked != nullptr) Amt.*asked = true;
    for (const auto& [question, slot] : queries) EXPECT_EQ((Protocol().*slot)(), asked != nullptr && question == asked);
  }
}

TEST_F(Remote, BootsTheKindOfDeviceAskedFor) {
  static constexpr LoadFileProtocol Network{[](auto, auto, bool, usize* size, void* buffer) {
    return *size = 1, buffer != nullptr ? Status::Success : Status::BufferTooSmall;
  }};
  Machine.OnPort = [&](u16 port, std::optional<u32> written) {
    if (written) Log.push_back(std::to_string(port) + "<" + std::to_string(*written));
    return 0;
  };
  Poke(0xF80F8002, u16{0xA145});
  const struct {
    const char* Name;
    const char16_t* Description;
    Path Where;
    BlockIoMedia Media;
  } drives[] = {{"disk", u"x", SataPath(0), FixedMedia},
                {"usb disk", u"Intel USBr 0", UsbPath(15, 0), FixedMedia},
                {"disc", u"x", SataPath(1), RemovableMedia},
                {"redirected", u"Intel USBr 1", UsbPath(15, 1), FixedMedia}};
  for (u16 number = 0; const auto& drive : drives) {
    Plug<Disk>(drive.Where, drive.Media);
    Plug<Volume>(drive.Where / GptPartition(number)).AddLoader(u"\\EFI\\BOOT\\BOOTX64.EFI", Logs(drive.Name));
    Store(number++, drive.Description, drive.Where);
  }
  const Path network = PciPath(0x19) / Ipv4Node{};
  InstallProtocol(Network, Machine.Handles.AddDevice(network));
  Machine.Images.AddImage(network, Logs("network"));
  Store(4, u"x", network);
  List(UefiBootOrder::Variable, {0, 1, 2, 3, 4});
  StartDriver();
  const struct {
    u8 Command;
    bool Redirection;
    Lines Expected;
  } cases[] = {{1, false, {"network"}},
               {2, false, {"disk"}},
               {3, false, {"disk"}},
               {4, false, {}},
               {5, false, {"100<210", "96<57", "disc"}},
               {4, true, {"100<210", "96<57", "redirected"}}};
  for (const auto& [command, redirection, expected] : cases) {
    Amt.Request = {.SubCommand = 0x16, .SpecialCommand = AsfCommand{command}, .SpecialCommandParam = 0x100};
    Amt.Redirection = redirection;
    EXPECT_EQ(Hooks.AmtBoot(), expected.empty() ? Status::Unsupported : Status::NotFound);
    EXPECT_EQ(TakeLog(), expected);
  }

  // Beside a legacy BIOS, the legacy list follows the UEFI one.
  LegacyBios& bios = Plug<LegacyBios>();
  bios.Add(1, BbsDeviceType::HardDisk, 0x17);
  bios.Add(22, BbsDeviceType::Network, 0x19);
  Store(5, u"x", Path{} / BbsNode{.DeviceType = BbsDeviceType::HardDisk}, 0, BytesOf(u16{1}));
  Store(6, u"x", Path{} / BbsNode{.DeviceType = BbsDeviceType::Network}, 0, BytesOf(u16{22}));
  // The redirected drive's legacy entry boots after its UEFI option. The second search takes the first that either
  // kind would match, so the legacy one must come first in the order to be found.
  bios.Add(19, BbsDeviceType::CdRom, 0x14);
  Store(7, u"Intel USBr CD", Path{} / BbsNode{.DeviceType = BbsDeviceType::CdRom}, 0, BytesOf(u16{19}));
  Machine.Variables.Put(BootOrderVariable, BytesOf(std::array<u16, 8>{7, 0, 1, 2, 3, 4, 5, 6}));
  List(LegacyBootOrder::Variable, {5, 6, 7});
  // The redirected drives hang on the ME's storage function, which is started first.
  const Handle storage = Machine.Handles.AddDevice(PciPath(0x16, 2));
  usize storageStarts = 0;
  Machine.Handles.OnConnect = [&](Handle device, bool recursive) {
    storageStarts += device == storage && recursive;
    return Status::Success;
  };
  const struct {
    u8 Command;
    bool Redirection;
    Numbers Booted;
  } legacyCases[] = {{1, false, {22}}, {2, false, {1}}, {5, false, {19}}, {4, true, {19}}};
  for (const auto& [command, redirection, booted] : legacyCases) {
    Amt.Request.SpecialCommand = AsfCommand{command};
    Amt.Redirection = redirection;
    EXPECT_EQ(Hooks.AmtBoot(), Status::Success);
    EXPECT_EQ(std::exchange(bios.Booted, {}), booted) << int(command);
  }
  EXPECT_EQ(storageStarts, std::size(legacyCases));
}

TEST_F(Remote, UsbFilterGuardsStorageAndTheRedirectionPort) {
  const auto allows = [&](u8 interfaceClass, u8 port) {
    const UsbInterfaceDescriptor interface{.Code = {interfaceClass}};
    return UsbDeviceFilterCallback(this, &interface, this, port);
  };
  Poke(0xF80F8002, u16{0xA2CA});
  EXPECT_TRUE(allows(8, 11) && allows(8, 15));
  Poke(0xF80F8002, u16{0x9D48});
  EXPECT_FALSE(allows(8, 11));
  Amt.Redirection = true;
  EXPECT_TRUE(allows(8, 11) && Machine.Pcds[308]);
  Machine.Variables.Put(BootOptions::Variable, Bytes{1});
  EXPECT_FALSE(allows(8, 1));
  EXPECT_TRUE(allows(3, 1) && !Machine.Pcds[308]);
}

TEST_F(Remote, WithoutAmtEverythingAnswersNo) {
  Amt.Present = false;
  Reboot();
  StartDriver();
  u16 options = 7;
  EXPECT_FALSE(Protocol().AmtGetValue(AmtValue::BootOptions, &options));
  EXPECT_TRUE(Hooks.Init());
  EXPECT_EQ(Hooks.AmtBoot(), Status::Success);
  EXPECT_EQ(Protocol().AmtAsfBoot(), Status::NotFound);
  StartMenu(StartupMenuKey::EntryF4);
}

}  // namespace
}  // namespace vey::test
