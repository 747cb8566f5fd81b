// The startup menu, and the roads that lead from it and from preboot authentication to recovery.
#include "dxe/boot_flow/lib/legacy_boot.h"
#include "dxe/boot_flow/lib/mbr_recovery.h"
#include "dxe/boot_flow/lib/os_recovery.h"
#include "dxe/include/passwords.h"
#include "dxe/include/setup_strings.h"
#include "tests/dxe/boot_flow/bench.h"

namespace vey::test {
namespace {

using Menu = Bench;
using Key = StartupMenuKey;
constexpr Status Granted = Status::Success, Refused = Status::AccessDenied;

TEST_F(Menu, ListsWhatIsThere) {
  StartDriver();
  Store(1, u"x", PciPath(0x19) / Ipv4Node{});
  MenuAnswers = {Failure(Status::Aborted), 0x0F10, 0x0F10};
  PromptAnswers = {Refused, Granted};
  StartMenu(Key::ShowMenu);
  EXPECT_EQ(Log, (Lines{"admin?", "admin?", "setup 32"}));
  EXPECT_EQ(ShownItems, (Lines{"Continue Boot 0", "System Information (F1) 11", "System Diagnostics (F2) 12",
                               "3rd Party Option ROM Management (F3) 13", "Start Intel\xAE CIRA (F4) 14",
                               "ME Setup (F6) 16", "Boot Menu (F9) 19", "BIOS Setup (F10) 20",
                               "System Restore (F11) 21", "Network (PXE) Boot (F12) 22", "Update System BIOS 0"}));

  // The lines move up when setup hides its own; their keys must not stay behind.
  Machine.Images.AddFirmwareFile(SetupAppFileGuid,
                                 [&](auto...) { return Machine.Pcds[0x40000004] = true, Status::Success; });
  StartMenu(Key::SystemInformation);
  EXPECT_EQ(
      Lines(ShownItems.begin() + 6, ShownItems.end()),
      (Lines{"Boot Menu (F9) 19", "System Restore (F11) 21", "Network (PXE) Boot (F12) 22", "Update System BIOS 0"}));
  EXPECT_EQ(FindPackageList(MenuAppFileGuid), nullptr);
}

TEST_F(Menu, KeysStartTheirApplications) {
  Store(1, u"x", Path{} / BbsNode{.DeviceType = BbsDeviceType::Network});
  PutOwnerSetting(SecurityOptions{.PromptOnNetworkBoot = 1});
  std::string update = "update 17";
  for (int zeros = 0; zeros < 23; ++zeros) update += " 00";
  const struct {
    u16 Pressed;
    Lines Expected;
    bool ComesBack = true;
  } cases[] = {{0x00F1, {"setup 31"}},       {0xF202, {"diagnostics 02 F2"}},
               {0x00F3, {"admin?", "roms"}}, {0x00F5, {}},
               {0x00F9, {"boot menu"}},      {0x0F12, {"boot admin?", "boot menu 01"}},
               {0x0F13, {"admin?", update}}, {0x0F14, {"admin?"}},
               {0x0F11, {}, false},          {0x1234, {}, false}};
  for (const auto& [key, expected, comesBack] : cases) {
    PromptAnswers = {Granted};
    StartMenu(Key{key});
    EXPECT_EQ(TakeLog(), expected);
    EXPECT_EQ(!std::exchange(ShownItems, {}).empty(), comesBack) << key;
  }
  MenuAnswers = {0x00F2};
  StartMenu(Key::Diagnostics);
  EXPECT_EQ(Log, (Lines{"diagnostics F2 00", "diagnostics"}));
}

TEST_F(Menu, OnlyANewLanguageRebuildsTheMenu) {
  // The setup pages would name each language; the menu's own string 1 names the language it is in.
  static constexpr SetupStringProtocol Names{[](u32, HiiHandle* list, StringId* id) {
    *list = FindPackageList(MenuAppFileGuid);
    *id = 1;
    return Status::Success;
  }};
  static u8 current;
  static Lines* log;
  log = &Log;
  static constexpr LanguageSelectProtocol Languages{
      .Get = [](u8* index) { return *index = current, Status::Success; },
      .Set =
          [](u8 index, bool) {
            current = index;
            sim::Firmware::Get().Variables.Put(PlatformLangVariable, BytesOf("de-DE"));
            return log->push_back("language " + std::to_string(index)), Status::Success;
          }};
  InstallProtocol(Names);
  InstallProtocol(Languages);
  current = 0;
  PromptAnswers = {Granted, Granted};
  MenuAnswers = {0x0F14, 0, 0x0F14, 1};
  StartMenu(Key::ShowMenu);
  EXPECT_EQ(Log, (Lines{"admin?", "admin?", "language 1"}));
  EXPECT_EQ(ShownItems.back(), "System-BIOS aktualisieren 0");
}

TEST_F(Menu, LinesFollowALanguageThatSetupChose) {
  Machine.Images.AddFirmwareFile(SetupAppFileGuid, [&](auto...) {
    Machine.Variables.Put(PlatformLangVariable, BytesOf("de-DE"));
    return Status::Success;
  });
  PromptAnswers = {Granted};
  MenuAnswers = {0x0F10};
  StartMenu(Key::ShowMenu);
  EXPECT_EQ(ShownItems.back(), "System-BIOS aktualisieren 0");
}

// Records and services of other drivers: a missing field must cost its line or its action, never the launcher.
TEST_F(Menu, MissingFieldsOfOtherDriversRecordsAreRefused) {
  static bool invoked;
  invoked = false;
  static constexpr MenuEntryRecord WithoutPackageList{
      .StringId = 2, .PackageListGuid = nullptr, .Invoke = [] { invoked = true; }};
  static constexpr MenuEntryRecord WithoutFunction{.StringId = 2, .PackageListGuid = &MenuAppFileGuid};
  static constexpr SetupStringProtocol NoLookup{};
  static constexpr LanguageSelectProtocol NoLanguages{};
  InstallProtocol(MenuEntryF5Guid, &WithoutPackageList);
  InstallProtocol(MenuEntryF7Guid, &WithoutFunction);
  InstallProtocol(NoLookup);
  InstallProtocol(NoLanguages);

  PromptAnswers = {Granted};
  MenuAnswers = {0x00F7, 0x0F14};
  StartMenu(Key::ShowMenu);
  EXPECT_EQ(ShownItems, (Lines{"Continue Boot 0", "System Information (F1) 11", "System Diagnostics (F2) 12",
                               "3rd Party Option ROM Management (F3) 13", "Boot Menu (F9) 19", "BIOS Setup (F10) 20",
                               "System Restore (F11) 21", "Update System BIOS 0"}));
  EXPECT_EQ(Log, Lines{"admin?"});

  // The key of a line that could not be named still reaches its driver.
  StartMenu(Key::EntryF5);
  EXPECT_TRUE(invoked);
}

TEST_F(Menu, OptionRomsChangeTheVideoModeAndTheBootMenuKeepsIt) {
  static Lines* log;
  log = &Log;
  // The widest, then the tallest, and the first of equals; the menu is drawn for 1024 by 768.
  static constexpr std::pair<u32, u32> Resolutions[] = {
      {800, 600}, {1280, 720}, {1024, 768}, {1280, 1024}, {1280, 1024}};
  static GraphicsOutputProtocol::State modes{.MaxMode = std::size(Resolutions)};
  static constexpr GraphicsOutputProtocol Display{
      .QueryMode =
          [](auto, u32 mode, usize* size, GraphicsOutputProtocol::ModeInformation** info) {
            *size = sizeof(**info);
            *info = PoolArray<GraphicsOutputProtocol::ModeInformation>::Allocate(1)->Release();
            std::tie((*info)->HorizontalResolution, (*info)->VerticalResolution) = Resolutions[mode];
            return Status::Success;
          },
      .SetMode = [](auto, u32 mode) { return log->push_back("mode " + std::to_string(mode)), Status::Success; },
      .Mode = &modes};
  InstallProtocol(Display, System().ConsoleOutHandle);

  // The last change is that of leaving the menu.
  PromptAnswers = {Granted};
  StartMenu(Key::OptionRoms);
  EXPECT_EQ(TakeLog(), (Lines{"admin?", "mode 3", "roms", "mode 2", "mode 3"}));
  StartMenu(Key::BootMenu);
  EXPECT_EQ(TakeLog(), (Lines{"boot menu", "mode 2", "mode 3"}));
}

TEST_F(Menu, NoFailureSkipsAPrompt) {
  Machine.Variables.Put(SecurityOptions::Variable, Bytes(12));
  StartMenu(Key::BootMenu);
  EXPECT_EQ(Log, Lines{"boot admin?"});

  Put(SecurityOptions{.PromptOnBootMenu = 1});
  UnderEveryFailure([] {}, [&] { StartMenu(Key::BootMenu); },
                    [&] { EXPECT_EQ(std::ranges::count(Log, "boot menu"), 0); });
}

class Recovery : public Bench {
 protected:
  static constexpr VariableId Marker{u"F11ColdReset", VeyVariableGuid};
  static constexpr char16_t BootManager[] = u"EFI\\Microsoft\\Boot\\bootmgfw.efi";

  Recovery() { PutOwnerSetting(SecurityOptions{.PromptOnRecovery = 1}); }

  Volume& PlugWindows() {
    Volume& volume = Plug<Volume>(SataPath(0) / GptPartition(1));
    volume.AddLoader(BootManager, [&](auto...) {
      EXPECT_EQ(Machine.Images.Started.back().LoadOptions, ToBytes(BytesOf(u" /RecoveryBCD")));
      EXPECT_FALSE(Machine.Pcds[0x20000022]);
      return Log.push_back("recovery"), Status::Success;
    });
    return volume;
  }

  void PlugDriveThatNeedsAReset(Handle drive = nullptr) {
    static constexpr StorageDeviceInfoProtocol Info{[](auto, u32, u64, u8, u16, usize, void* buffer, usize*) {
      static_cast<u8*>(buffer)[66] = 0x1F;
      static_cast<u8*>(buffer)[68] = 0x07;
      return Status::Success;
    }};
    InstallProtocol(Info, drive);
  }
};

TEST_F(Recovery, PromptsOnceAndResetsOnce) {
  Machine.Variables.Put(Marker, Bytes{0});  // both planted
  Machine.Variables.Put(GptRecoveryVariable, Bytes(8, 0x41));
  Machine.Cmos[0x6B] = 0x81;
  PlugWindows();
  PlugDriveThatNeedsAReset();
  EXPECT_EQ(GetRecoveryHandle(GptRecoveryVariable), nullptr);
  EXPECT_TRUE(FindOsRecoveryTarget());

  PromptAnswers = {Refused, Granted};
  StartMenu(Key::SystemRestore);
  EXPECT_TRUE(Resets([&] { StartMenu(Key::SystemRestore); }));
  EXPECT_EQ(TakeLog(), (Lines{"boot admin?", "boot admin?"}));
  EXPECT_EQ(Machine.Cmos[0x6B], 0x80);

  PlugWindows();
  PlugDriveThatNeedsAReset();
  EXPECT_FALSE(Resets(FindOsRecoveryTarget));
  EXPECT_EQ(Log, Lines{"recovery"});
  EXPECT_FALSE(VariableExists(Marker));
}

// A copy that the operating system could have written waives no prompt, whatever it holds; the owner's choice does,
// and so do options that were never set.
TEST_F(Recovery, OnlyTheOwnersChoiceWaivesABootPrompt) {
  Store(1, u"x", Path{} / BbsNode{.DeviceType = BbsDeviceType::Network});
  PlugWindows();
  ASSERT_TRUE(FindOsRecoveryTarget());
  const std::pair<Key, std::string> keys[] = {
      {Key::BootMenu, "boot menu"}, {Key::SystemRestore, "recovery"}, {Key::NetworkBoot, "boot menu 01"}};
  constexpr u32 Absent = 0;
  const std::pair<u32, bool> copies[] = {{VariableAttribute::All, true},
                                         {VariableAttribute::NonVolatile | VariableAttribute::Runtime, true},
                                         {VariableAttribute::FirmwareOnly, false},
                                         {Absent, false}};
  for (const auto& [attributes, prompts] : copies) {
    Machine.Variables.Put(SecurityOptions::Variable, Bytes(sizeof(SecurityOptions)), attributes);
    if (attributes == Absent) Machine.Variables.Set(SecurityOptions::Variable, Absent, {});
    for (const auto& [key, action] : keys) {
      PromptAnswers = {Refused};
      StartMenu(key);
      EXPECT_EQ(TakeLog(), prompts ? Lines{"boot admin?"} : Lines{action}) << attributes << " " << u16(key);
    }
  }
}

TEST_F(Recovery, FindsTheLabelledNtfsPartitionOfAnMbrDisk) {
  constexpr u32 Sectors = 4096;
  Bytes contents(512);
  for (u32 entry = 0; const std::string label : {"WINDOWS", "VEY_RECOVERY"}) {
    const MasterBootRecord::Partition partition{.Type = 7, .StartLba = 1 + entry * Sectors};
    std::ranges::copy(BytesOf(partition), contents.begin() + 446 + 16 * entry++);
    const Bytes volume = MadeBy("truncate -s 2M image && mkntfs -F -Q -s 512 -L " + label + " image");
    contents.insert(contents.end(), volume.begin(), volume.end());
  }
  LegacyBios& bios = Plug<LegacyBios>();
  Plug<PciDevice>(PciPath(0x17), PciLocation{.Device = 0x17});
  Plug<Disk>(SataPath(0), FixedMedia);
  Plug<Disk>(SataPath(1), FixedMedia, contents);
  for (const u16 port : {0, 1}) bios.Add(1 + port, BbsDeviceType::HardDisk, 0x17, 0x10 | port);
  RefreshLegacyBootOptions();

  const auto record = [](u8 flag) {
    return std::map<u64, u8>{{0xF807A, flag}, {0xF807B, 0x01}, {0xF807C, 0x10}, {0xF807D, 0}, {0xF807E, 0}};
  };
  EXPECT_TRUE(FindOsRecoveryTarget());
  EXPECT_EQ(bios.MemoryWhenLocked, record(0));
  PromptAnswers = {Granted};
  StartMenu(Key::SystemRestore);
  EXPECT_EQ(bios.MemoryWhenLocked, record(1));
  EXPECT_EQ(bios.Booted, Numbers{2});
  EXPECT_EQ(Get({u"F11RequestVar", VeyVariableGuid}), Bytes{0});
}

// The legacy BIOS is asked for the disk's own entry: by port, by controller, or as the first option ROM's.
TEST_F(Recovery, WithoutALabelTheDiskThatDescribesItselfIsBooted) {
  using enum BbsDeviceType;
  static constexpr StorageDeviceInfoProtocol Info{[](auto...) { return Status::Success; }};
  const Path nvme = PciPath(0x1D).Then(Bytes{3, 0x17, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const Path raid = PciPath(0x1E).Then(Bytes{1, 4, 20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
  const std::pair<Path, u16> cases[] = {{SataPath(1), 2}, {nvme, 3}, {raid, 21}};
  for (const auto& [disk, index] : cases) {
    Reboot();
    LegacyBios& bios = Plug<LegacyBios>();
    for (const u8 device : {0x17, 0x1D, 0x1E}) Plug<PciDevice>(PciPath(device), PciLocation{.Device = device});
    Plug<Disk>(SataPath(0), FixedMedia);
    InstallProtocol(Info, Plug<Disk>(disk, FixedMedia).Device);
    for (const u16 port : {0, 1}) bios.Add(1 + port, HardDisk, 0x17, 0x10 | port);
    BbsEntry& controller = bios.Add(3, HardDisk, 0x1D);
    std::tie(controller.Class, controller.SubClass) = std::pair(1, 8);
    bios.Add(21, BootEntryVector, 0x1E);
    RefreshLegacyBootOptions();

    EXPECT_TRUE(FindOsRecoveryTarget());
    PromptAnswers = {Granted};
    StartMenu(Key::SystemRestore);
    // No partition to name, so the legacy code is not told to start one.
    EXPECT_EQ(bios.MemoryWhenLocked,
              (std::map<u64, u8>{{0xF807A, 0}, {0xF807B, 0xFF}, {0xF807C, 0xFF}, {0xF807D, 0xFF}, {0xF807E, 0xFF}}));
    EXPECT_EQ(bios.Booted, Numbers{index});
  }
}

TEST_F(Recovery, TrustsNoNumberInABootSector) {
  const struct {
    u16 BytesPerSector;
    u8 SectorsPerCluster;
    u64 Cluster;
    u16 Code;
    std::optional<u64> Lba;
  } cases[] = {{512, 8, 4, 0xF6, 138}, {512, 2, 4, 1, 114}, {512, 0, 4, 0xF6},          {0, 8, 4, 0xF6},
               {512, 8, 4, 0x80},      {512, 8, 4, 0x1F6},  {512, 8, 1ull << 61, 0xF6}, {512, 8, 112, 0xF6}};
  for (const auto& [bytes, sectors, cluster, code, lba] : cases) {
    const auto record = LocateVolumeRecord(
        {.LastBlock = 1001},
        {.BytesPerSector = bytes, .SectorsPerCluster = sectors, .MftCluster = cluster, .RecordSizeCode = code}, 100);
    EXPECT_EQ(record ? std::optional(record->Lba) : std::nullopt, lba) << code << " " << cluster;
  }
}

TEST_F(Recovery, PrebootAuthenticationsAnswersAreActedOn) {
  static usize answer;
  static void* credentials;
  static constexpr PrebootLaunchProtocol Launcher{[](const char16_t*, void* given, u32 size) {
    EXPECT_EQ(ToBytes({static_cast<u8*>(credentials = given), size}), (Bytes{7, 8, 9}));
    EXPECT_TRUE(sim::Firmware::Get().Pcds[0x20000022] && CurrentTpl() == Tpl::Application);
    return PrebootLaunchProtocol::Answer{answer};
  }};
  static constexpr BiosPasswordProtocol Passwords{.GetCredentials = [](void** buffer, usize* size) {
    return *buffer = PoolBytes::CopyOf(Bytes{7, 8, 9})->Release(), *size = 3, Status::Success;
  }};
  InstallProtocol(Launcher);
  InstallProtocol(Passwords);
  Machine.Pool.OnFree = [](ByteView block) {
    if (block.data() != credentials) return;
    EXPECT_EQ(ToBytes(block), Bytes(3));
    credentials = nullptr;
  };
  Volume& volume = PlugWindows();
  volume.Files[u"EFI\\Winmagic\\wmsinit64.efi"];
  volume.AddLoader(u"os", [&](auto...) {
    EXPECT_EQ(Get(BootCurrentVariable), (Bytes{5, 0}));
    return Log.push_back("os"), Status::Success;
  });
  Store(5, u"x", volume.Where.File(u"os"));
  Machine.Variables.Put({u"FilterBootOrder", "AD3DD830-54C9-4335-BE28-CDCA33618713"_guid}, Bytes{1});
  StartDriver();

  const std::string goOn = "|Press Enter key to attempt boot without authenticating.|";
  const struct {
    usize Answer;
    Status Prompt;
    bool Pcd;
    Lines Expected;
  } cases[] = {
      {0xFF01, Refused, false, {"boot admin?", "os"}},
      {0xFF01, Granted, false, {"boot admin?", "recovery", "os"}},
      {0xFF02, Granted, false, {"boot menu", "os"}},
      {0xFF0F,
       Granted,
       false,
       {"[]An error was reported by the preboot authentication application.|If it occurs again, please contact a Vey "
        "support representative.|" +
            goOn,
        "os"}},
      {StatusErrorBit | 14, Granted, false, {"os"}},
      {StatusErrorBit | 14, Granted, true, {"[]The preboot authentication application cannot be found.|" + goOn, "os"}},
  };
  Boot().RaiseTpl(Tpl::Callback);
  for (const auto& row : cases) {
    answer = row.Answer;
    PromptAnswers = {row.Prompt};
    Machine.Pcds[297] = row.Pcd;
    BootNumber(5);
    EXPECT_EQ(TakeLog(), row.Expected);
    EXPECT_TRUE(credentials == nullptr && CurrentTpl() == Tpl::Callback);
  }
}

}  // namespace
}  // namespace vey::test
