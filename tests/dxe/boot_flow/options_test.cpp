// Storing, refreshing and booting UEFI boot options.
#include <random>

#include "dxe/boot_flow/lib/memory_types.h"
#include "dxe/boot_flow/lib/partition_paths.h"
#include "dxe/boot_flow/lib/path_list.h"
#include "dxe/boot_flow/lib/refresh.h"
#include "dxe/boot_flow/lib/vendor_lists.h"
#include "tests/dxe/boot_flow/bench.h"
#include "uefi/component_name.h"
#include "uefi/status_code.h"

namespace vey::test {
namespace {

using Options = Bench;

constexpr char16_t Loader[] = u"\\os.efi";
constexpr u32 Maker = 1, Rebound = 4, Removable = 8, Fixed = 16;

Path ShortForm(const HardDriveNode& partition, Text file = Loader) { return (Path{} / partition).File(file); }

TEST_F(Options, TakeOnlyWellFormedVariables) {
  const auto option = [](u8 pathLength, const Bytes& rest) {
    Bytes all = {1, 0, 0, 0, pathLength, 0, 'A', 0};
    all.insert(all.end(), rest.begin(), rest.end());
    return all;
  };
  const struct {
    Bytes Stored;
    std::optional<usize> DataSize;
    u32 Flags = 0;
  } cases[] = {
      {option(4, {0, 0, 0x7F, 0xFF, 4, 0, 9, 5, 0, 0, 0, 'I', 'S', 'V', 'Y'}), 1, 5},
      {option(4, {0, 0, 0x7F, 0xFF, 4, 0, 'I', 'S', 'V', 'Y'}), 4},  // too short for a tail
      {option(4, {'B', 0, 'C'})},                                    // the description never ends
      {option(0, {0, 0, 0x7F, 0xFF, 4, 0})},
      {option(5, {0, 0, 0x7F, 0xFF, 4, 0})},
      {option(6, {0, 0, 1, 1, 2, 0, 0x7F, 0xFF, 4, 0})},
      {option(6, {0, 0, 1, 1, 4, 0, 0x7F, 0xFF, 4, 0})},  // the end lies outside the list
  };
  for (const auto& [stored, dataSize, flags] : cases) {
    Machine.Variables.Put({u"Boot00AB", GlobalVariableGuid}, stored);
    const auto read = GetBootOptionByNumber(0xAB);
    ASSERT_EQ(read.has_value(), dataSize.has_value()) << testing::PrintToString(stored);
    if (read)
      EXPECT_EQ(std::tuple(read->OptionNumber, read->OptionalData.size(), read->Tail.Flags),
                std::tuple(0xAB, *dataSize, flags));
  }
}

TEST_F(Options, LeaveTheOrderAndTheListOnlyWhenTheyAreGone) {
  for (const u16 number : {0, 1, 3, 4}) Store(number, u"x", SataPath(number));
  List(UefiBootOrder::Variable, {0, 1, 3, 4}, 3);
  Machine.Variables.Put(BootNextVariable, BytesOf(u16{2}));
  EXPECT_EQ(GetFreeOptionNumber(), 5);

  Machine.Variables.Put(BootNextVariable, BytesOf(u16{3}));
  DeleteVariable(OptionVariable(1));
  Machine.Variables.OnRead = [](const VariableId& id) {
    return Text(id.Name) == u"Boot0004" ? Status::DeviceError : Status::Success;
  };
  std::vector<std::pair<u16, bool>> read;
  for (const auto& option : GetBootOptions()) read.emplace_back(*option.OptionNumber, option.BootNext);
  EXPECT_EQ(read, (decltype(read){{3, true}, {0, false}, {3, true}}));
  EXPECT_EQ(Order(), (Numbers{0, 3, 4}));

  AddOptionNumberToOrder(3, LoadOptionType::Driver);
  EXPECT_EQ(DeleteFromOrder(3, LoadOptionType::Driver), Status::Success);
  const VendorBootList expected{3, {3, 2, 1}, {0, 3, 4, 4}, 1, 0, {1, 0, 1, 1}};
  EXPECT_EQ(Get(UefiBootOrder::Variable), ToBytes(BytesOf(expected)));
}

// An option outside BootOrder is still an option: the operating system may have taken it out of the order.
TEST_F(Options, NewNumbersPassOverOptionsLeftOutOfTheOrder) {
  Store(0, u"x", SataPath(0));
  Store(1, u"taken out", SataPath(1));
  DeleteFromOrder(1);
  const Bytes takenOut = Get(OptionVariable(1));
  Machine.Variables.Put(OptionVariable(2), Bytes{1, 2, 3});  // no option at all
  EXPECT_EQ(GetFreeOptionNumber(), 2);

  // An option booted without a number gets one, and keeps it on the next boot.
  Plug<Volume>(SataPath(0) / GptPartition(1)).AddLoader(Loader, Logs("os"));
  BootLoadOption booted = *InitLoadOption(u"booted", ShortForm(GptPartition(1)));
  for (int boot = 0; boot < 2; ++boot) BootFromOption(booted);
  auto again = *InitLoadOption(u"added", SataPath(3));
  EXPECT_EQ(AddLoadOptionVariable(again), Status::Success);

  EXPECT_EQ(Log, (Lines{"os", "os"}));
  EXPECT_EQ(Get(OptionVariable(1)), takenOut);
  EXPECT_EQ(again.OptionNumber, 3);
  EXPECT_EQ(Order(), (Numbers{0, 3}));
  const auto stored = GetBootOptionByNumber(2);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->Description.View(), u"booted");
}

TEST_F(Options, ObeyTheSwitchesOfTheSetupPages) {
  const Path wwid = Path{} / UsbWwidNode{};
  const struct {
    Path Where;
    u32 Flags;
    BootOptions Switches;
    bool Allowed;
  } cases[] = {
      {SataPath(0), Fixed, {}, true},
      {SataPath(0), Fixed | 1 << 27, {}, false},
      {SataPath(0), Removable, {.UsbStorageBoot = 1}, false},
      {SataPath(0), Removable, {.CdRomBoot = 1}, true},
      {UsbPath(1), Removable, {.CdRomBoot = 1}, false},
      {UsbPath(1), Removable, {.UsbStorageBoot = 1}, true},
      {wwid, 0, {.CdRomBoot = 1}, false},
      {UsbPath(1) / Ipv4Node{}, 0, {}, true},
  };
  for (const auto& [where, flags, switches, allowed] : cases) {
    Put(switches);
    LoadVendorBootLists(Reload::Yes);
    auto option = *InitLoadOption(u"x", where);
    option.Tail.Flags = flags;
    EXPECT_EQ(IsBootOptionAllowed(option), allowed) << flags << testing::PrintToString(where.Data);
  }

  Store(1, u"x", SataPath(0));
  Store(2, u"application", SataPath(0), 0, {}, 0x101);
  for (const VendorBootList& list :
       {VendorBootList{1, {1}, {1}, 1}, VendorBootList{}, VendorBootList{.Count = 26, .ListEnabled = 1}}) {
    Machine.Variables.Put(UefiBootOrder::Variable, BytesOf(list));
    LoadVendorBootLists(Reload::Yes);
    EXPECT_EQ(BootNumber(1), Status::Unsupported);
    EXPECT_EQ(BootNumber(2), Status::NotFound);
  }
}

// The operating system can write a load option, and BootNext to boot it. The startup menu starts these applications
// only behind the administrator's check or the owner's boot prompts, and they take it that their caller asked, so a
// load option must not start them, in whichever form it names their file; the startup menu itself still starts from
// one.
TEST_F(Options, DoNotStartWhatTheStartupMenuGuards) {
  const Path oldVolume = Path{} / DevicePathNode{NodeKind::MemoryMapped, 4};
  const std::pair<Guid, Bytes> guarded[] = {{SetupAppFileGuid, {0x32}},
                                            {OptionRomAppFileGuid, {}},
                                            {BootMenuAppFileGuid, {1}},
                                            {BiosUpdateAppFileGuid, {0x17}}};
  u16 number = 0;
  for (const auto& [file, options] : guarded) {
    for (const Path& path :
         {oldVolume / FirmwareFileNode{.File = file}, Path{}.Then(FindFirmwareFile(file)->View().NodeBytes())}) {
      Store(++number, u"x", path, 0, options, 0x101);
      EXPECT_EQ(BootNumber(number), Status::Unsupported) << number;
      EXPECT_EQ(TakeLog(), Lines{}) << number;
    }
  }
  Store(++number, u"x", oldVolume / FirmwareFileNode{.File = MenuAppFileGuid}, 0, BytesOf(StartupMenuKey::Diagnostics));
  EXPECT_EQ(BootNumber(number), Status::Success);
  EXPECT_EQ(TakeLog(), Lines{"diagnostics F2 00"});
}

TEST_F(Options, BootBetweenTheirReportsUnderTheWatchdog) {
  static std::vector<u32> steps;
  static constexpr StatusCodeProtocol Codes{
      [](StatusCodeType, u32 value, auto...) { return steps.push_back(value), Status::Success; }};
  InstallProtocol(Codes);
  OnEventGroup(ReadyToBootEventGroup, [](Event, void*) { steps.push_back(0); });
  Plug<Volume>(SataPath(0) / GptPartition(1)).AddLoader(Loader, [&](Handle image, auto) {
    EXPECT_EQ(Get(BootCurrentVariable), (Bytes{7, 0}));
    EXPECT_FALSE(VariableExists(BootNextVariable));
    EXPECT_EQ(ProtocolOf<LoadedImageProtocol>(image)->Parent, nullptr);
    EXPECT_EQ(Machine.WatchdogSeconds, 300u);
    return Status::Aborted;
  });
  Store(7, u"x", ShortForm(GptPartition(1)));
  Machine.Variables.Put(BootNextVariable, BytesOf(u16{7}));

  const BootOptionList options = GetBootOptions();
  BootFromOption(options[0]);
  EXPECT_EQ(options[0].Status, Status::Aborted);
  EXPECT_EQ(steps, (std::vector<u32>{0x03051001, 0, 0x03058000, 0x03058001, 0x03051003}));
  EXPECT_EQ(Machine.WatchdogSeconds, 0u);
  EXPECT_FALSE(VariableExists(BootCurrentVariable));
}

TEST_F(Options, BootOnWhenBootCurrentCannotBeWrittenAndSayWhatWasLost) {
  static Bytes lost;
  static constexpr StatusCodeProtocol Codes{
      [](StatusCodeType, u32 value, u32, const Guid*, const StatusCodeData* data) {
        if (value == 0x03050000)
          lost = ToBytes({reinterpret_cast<const u8*>(data), usize{data->HeaderSize} + data->Size});
        return Status::Success;
      }};
  InstallProtocol(Codes);
  Plug<Volume>(SataPath(0) / GptPartition(1)).AddLoader(Loader, Logs("started"));
  Store(7, u"x", ShortForm(GptPartition(1)));
  Machine.Variables.OnWrite = [](const VariableId& id) {
    return Text(id.Name) == u"BootCurrent" ? Status::OutOfResources : Status::Success;
  };
  EXPECT_EQ(BootNumber(7), Status::Success);
  EXPECT_EQ(Log, Lines{"started"});
  // After the header: the vendor, the error, the attributes, the size of the name, the name and the data.
  ASSERT_EQ(lost.size(), 20u + 16 + 8 + 4 + 4 + 22 + 2);
  constexpr Status Error = Status::OutOfResources;
  EXPECT_EQ(Bytes(lost.begin() + 20, lost.begin() + 36), ToBytes(BytesOf(GlobalVariableGuid)));
  EXPECT_EQ(Bytes(lost.begin() + 36, lost.begin() + 44), ToBytes(BytesOf(Error)));
  EXPECT_EQ(Bytes(lost.begin() + 44, lost.end()),
            (Bytes{6,   0, 0,   0, 22,  0, 0,   0, 'B', 0, 'o', 0, 'o', 0, 't', 0,
                   'C', 0, 'u', 0, 'r', 0, 'r', 0, 'e', 0, 'n', 0, 't', 0, 7,   0}));
}

TEST_F(Options, AreFoundThroughTheirShortForms) {
  for (const u32 number : {1, 2})
    Plug<Volume>(SataPath(0) / MbrPartition(7, number)).AddLoader(Loader, Logs("partition " + std::to_string(number)));
  for (const u8 port : {1, 2}) {
    Plug<UsbDevice>(UsbPath(port), PciIds{0x1234, port}, port == 1 ? u"2" : u"AB12");
    Plug<Volume>(UsbPath(port) / MbrPartition(9, 1))
        .AddLoader(u"\\EFI\\BOOT\\BOOTX64.EFI", Logs("stick " + std::to_string(port)), Status::Success,
                   port == 1 ? 0x14C : 0xEBC);
  }
  const auto wwid = [](u16 product, Text serial) {
    UsbWwidNode node{.VendorId = 0x1234, .ProductId = product};
    node.Header.Length += 2 * serial.size();
    return (Path{} / node).Then(ElementBytes(serial));
  };
  const Path oldVolume = Path{} / DevicePathNode{NodeKind::MemoryMapped, 4};
  const std::pair<Path, Lines> cases[] = {
      {ShortForm(MbrPartition(7, 2)), {"partition 2"}},
      {ShortForm(MbrPartition(7, 3)), {}},
      {Path{} / DevicePathNode{NodeKind::HardDrive, 4}, {}},
      {Path{} / UsbClassNode{.Class = 8}, {"stick 2"}},  // the first one's loader is for a 32-bit processor
      {Path{} / UsbClassNode{.Class = 3}, {}},
      {PciPath(0x15) / UsbClassNode{}, {}},
      {wwid(2, u"B12"), {"stick 2"}},
      {wwid(2, u"AB1"), {}},
      {wwid(2, u"XAB12"), {}},
      {oldVolume / FirmwareFileNode{.File = DiagnosticsAppFileGuid}, {"diagnostics"}},
  };
  for (u16 number = 0; const auto& [path, started] : cases) {
    Store(++number, u"x", path);
    EXPECT_EQ(BootNumber(number), started.empty() ? Status::NotFound : Status::Success) << number;
    EXPECT_EQ(TakeLog(), started) << number;
  }
}

// A fast boot leaves USB alone; the stick shows itself once its host controller is told what to look for.
TEST_F(Options, UsbShortFormsStartTheHostControllers) {
  const Handle controller =
      Plug<PciDevice>(PciPath(0x14), PciLocation{.Device = 0x14}, PciIds{}, PciClassCode{0x30, 3, 0x0C}).Device;
  Plug<PciDevice>(PciPath(0x17), PciLocation{.Device = 0x17}, PciIds{}, PciClassCode{0x01, 6, 0x01});
  bool started = false;
  Machine.Handles.OnConnect = [&](Handle device, bool recursive) {
    if (device != controller || recursive || std::exchange(started, true)) return Status::NotFound;
    Plug<UsbDevice>(UsbPath(1), PciIds{0x1234, 1});
    Plug<Volume>(UsbPath(1) / MbrPartition(9, 1)).AddLoader(u"\\EFI\\BOOT\\BOOTX64.EFI", Logs("stick"));
    return Status::Success;
  };
  Store(1, u"x", Path{} / UsbClassNode{.Class = 8});
  EXPECT_EQ(BootNumber(1), Status::Success);
  EXPECT_EQ(Log, Lines{"stick"});
}

TEST_F(Options, RememberTheTwelveLatestPartitions) {
  Machine.Variables.Put(HddpVariable, Bytes{1, 1, 0, 0}, 3);
  for (u32 id = 1; id <= 13; ++id) Plug<Volume>(SataPath(id) / GptPartition(id));
  for (const u32 id : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 11})
    ASSERT_TRUE(ExpandPartitionPath(ShortForm(GptPartition(id))));
  Numbers ports;
  for (const auto cache = ReadPathList(HddpVariable); const PoolPath& path : *cache)
    ports.push_back(FindSataNode(path)->Port);
  EXPECT_EQ(ports, (Numbers{11, 13, 12, 10, 9, 8, 7, 6, 5, 4, 3, 2}));
}

TEST_F(Options, RefusedBySecureBootAreUnloadedAndExplained) {
  Plug<Volume>(SataPath(0) / GptPartition(1)).AddLoader(Loader, Logs("started"), Status::SecurityViolation);
  Store(1, u"x", ShortForm(GptPartition(1)));
  Machine.Variables.Put({u"SecureBoot", GlobalVariableGuid}, Bytes{1});
  EXPECT_EQ(BootNumber(1), Status::SecurityViolation);
  EXPECT_EQ(Log, Lines{"[Secure Boot]Selected boot image did not authenticate.|Please press enter to attempt boot to "
                       "next device.|"});
  EXPECT_EQ(Machine.Images.Unloaded, 1u);
  EXPECT_FALSE(VariableExists(BootCurrentVariable));
}

TEST_F(Options, OnABitLockerDiskRunInDiskModeTwo) {
  static u32 mode;
  static constexpr BootDiskModeProtocol Modes{[](u32* out) { return *out = mode, Status::Success; },
                                              [](const u32* in) { return mode = *in, Status::Success; }};
  InstallProtocol(Modes);
  Put(FactoryConfigFlags{.BitLockerDiskMode = 1});
  Machine.Pcds[294] = true;
  Disk& disk = Plug<Disk>(SataPath(0), BlockIoMedia{.Present = true, .BlockSize = 4096}, Bytes(3 * 4096));
  disk.Contents[446 + 16 + 8] = 2;
  std::ranges::copy(std::string_view("-FVE-FS-"), disk.Contents.begin() + 2 * 4096 + 3);
  Plug<Volume>(SataPath(0) / GptPartition(1)).AddLoader(Loader, [&](auto...) {
    return Log.push_back(std::to_string(mode)), Status::Success;
  });
  Store(1, u"x", ShortForm(GptPartition(1)));

  // The key may have to come from a USB keyboard or stick, which a fast boot leaves out.
  Machine.Cmos[0x6B] = 1;
  const Handle usb =
      Plug<PciDevice>(PciPath(0x14), PciLocation{.Device = 0x14}, PciIds{}, PciClassCode{0x30, 3, 0x0C}).Device;
  Machine.Handles.OnConnect = [=](Handle device, bool) { return device == usb ? Status::Success : Status::NotFound; };

  mode = 7;
  BootNumber(1);
  EXPECT_TRUE(Machine.Pcds[296]);
  disk.Contents[2 * 4096 + 22] = 1;  // a FAT after all
  BootNumber(1);
  EXPECT_EQ(Log, (Lines{"2", "7"}));
}

TEST_F(Options, RecordTheMemoryThatTheBootNeeded) {
  using Table = std::array<MemoryTypeInformation, 4>;
  const auto table = [](u32 a, u32 b, u32 c) {
    return Table{
        {{MemoryType::AcpiNvs, a}, {MemoryType::Reserved, b}, {MemoryType::AcpiReclaim, c}, {MemoryType::Count}}};
  };
  Table used = table(100, 10, 2);
  const std::pair<PiBootMode, Table> cases[] = {{PiBootMode::FullConfiguration, table(125, 80, 4)},
                                                {PiBootMode::DefaultSettings, table(125, 12, 4)}};
  for (const auto& [mode, expected] : cases) {
    Reboot();
    SetHobs(mode, {{MemoryTypeInformation::Id, ToBytes(BytesOf(table(90, 80, 1)))}});
    Machine.AddConfigurationTable(MemoryTypeInformation::Id, &used);
    Machine.Pcds[2] = true;
    EXPECT_FALSE(Resets(UpdateMemoryTypeInformation));
    EXPECT_EQ(Get({u"MemoryTypeInformation", MemoryTypeInformation::Id}), ToBytes(BytesOf(expected)));
  }
}

class Refreshing : public Bench {
 protected:
  Refreshing() { InstallProtocol(FastBootOverrideGuid, nullptr); }

  void PlugDisk(u16 port, const char16_t* name, std::initializer_list<const char16_t*> loaders = {}) {
    InstallProtocol(BootDescriptionProtocol::Id, name, Plug<Disk>(SataPath(port), FixedMedia).Device);
    Volume& volume = Plug<Volume>(SataPath(port) / GptPartition(name[0]));
    for (const char16_t* loader : loaders) volume.AddLoader(loader, nullptr);
  }

  void NextBoot() {
    Reboot();
    InstallProtocol(FastBootOverrideGuid, nullptr);
  }
};

TEST_F(Refreshing, FollowsDevicesAsTheyComeAndGo) {
  static constexpr LoadFileProtocol Network{};
  static constexpr const char16_t* Names[] = {u"Spared"};
  static constexpr ExcludedDescriptions Spared{Names, 1};
  Hooks.Excluded = &Spared;
  Store(0, u"Spared", SataPath(8), Fixed, BytesOf(AutoCreatedOptionGuid));
  Store(1, u"Old name", SataPath(1), Maker | Fixed, BytesOf(AutoCreatedOptionGuid));
  PlugDisk(0, u"A");
  PlugDisk(1, u"B");
  Plug<Disk>(SataPath(2), RemovableMedia);
  // An adapter offers HTTP over both IP versions, which only the node before the URI tells apart.
  const Path ipv4 = PciPath(0x1F, 6) / Ipv4Node{};
  const Path ipv6 = PciPath(0x1F, 6) / DevicePathNode{NodeKind::Ipv6, 4};
  const DevicePathNode uri{NodeKind::Uri, 4};
  for (const Path& path : {ipv4, ipv4 / uri, ipv6 / uri}) InstallProtocol(Network, Machine.Handles.AddDevice(path));

  EXPECT_EQ(RefreshAllBootOptions(), Status::Success);
  EXPECT_EQ(Descriptions(), (Lines{"Spared", "B", "DVD/CDROM", "A", "IPV4 Network", "Http (IPV4)", "Http (IPV6)"}));
  const usize writes = Machine.Variables.WriteFailure.Calls;
  RefreshAllBootOptions();
  EXPECT_EQ(Machine.Variables.WriteFailure.Calls, writes);

  Reboot();
  EXPECT_EQ(RefreshAllBootOptions(), Status::NotFound);
  NextBoot();
  PlugDisk(0, u"A");
  RefreshAllBootOptions();
  EXPECT_EQ(Descriptions(), (Lines{"B", "A"}));
}

TEST_F(Refreshing, DescribesEachDeviceByWhatItSaysOfItself) {
  static constexpr DiskInfoProtocol Ata{
      .Interface = DiskInfoProtocol::Ahci, .Identify = [](auto, void* data, u32* size) {
        AtaIdentifyData identify{};
        std::ranges::copy(std::string_view("  pScade  O tu  "), identify.Model.begin());  // each pair swapped
        return *static_cast<AtaIdentifyData*>(data) = identify, *size = sizeof(identify), Status::Success;
      }};
  static constexpr DiskInfoProtocol Scsi{
      .Interface = DiskInfoProtocol::Scsi, .Inquiry = [](auto, void* data, u32* size) {
        ScsiInquiryData inquiry{};
        std::ranges::copy(std::string_view("ACME    "), inquiry.Vendor.begin());
        std::ranges::copy(std::string_view("Tape Drive      "), inquiry.Product.begin());
        return *static_cast<ScsiInquiryData*>(data) = inquiry, *size = sizeof(inquiry), Status::Success;
      }};
  static constexpr DiskInfoProtocol Nvme{.Interface = DiskInfoProtocol::Nvme};
  // The driver of the NVMe controller names it by its serial number, padded to 20, and its model.
  static constexpr ComponentName2Protocol Names{
      .GetControllerName =
          [](auto, Handle, Handle, const char* language, const char16_t** name) {
            EXPECT_EQ(std::string_view(language), "eng");
            return *name = u"0123456789ABCDEFGHIJ-Disk 970   ", Status::Success;
          },
      .SupportedLanguages = "eng"};
  static constexpr SimpleFileSystemProtocol Files{};
  const auto plugDisk = [&](const Path& where, const DiskInfoProtocol& info) {
    InstallProtocol(info, Plug<Disk>(where, FixedMedia).Device);
  };
  plugDisk(SataPath(0), Ata);
  plugDisk(PciPath(0x1D), Scsi);
  plugDisk(PciPath(0x1C), Nvme);
  InstallProtocol(Names);
  UsbDevice& stick = Plug<UsbDevice>(UsbPath(3), PciIds{}, u"U456");
  stick.Descriptor.ManufacturerString = 1;
  stick.Descriptor.ProductString = 2;
  stick.Strings.insert({{1, u"  Acme"}, {2, u"Stick  "}});
  InstallProtocol<UsbIoProtocol>(stick, Plug<Disk>(UsbPath(3), RemovableMedia).Device);
  InstallProtocol(Files, Machine.Handles.AddDevice(PciPath(0x1E)));

  RefreshAllBootOptions();
  EXPECT_EQ(Descriptions(), (Lines{"Acme Stick U456", "Spaced Out ", "ACME Tape Drive ", "Disk 970-0123456789ABCDEFGHI",
                                   "UEFI Non-Block Boot Device"}));
}

TEST_F(Refreshing, LetsSystemsStandInForTheirDiskWhateverFails) {
  PlugDisk(0, u"A");
  PlugDisk(1, u"B");
  RefreshAllBootOptions();
  Store(5, u"First system", ShortForm(GptPartition('A'), u"\\1"));
  Store(6, u"Second system", ShortForm(GptPartition('A'), u"\\2"));
  const auto plugIn = [&](auto... loaders) {
    return [=, this] {
      InstallProtocol(FastBootOverrideGuid, nullptr);
      PlugDisk(0, u"A", {loaders...});
      PlugDisk(1, u"B");
    };
  };
  UnderEveryFailure(plugIn(u"\\1", u"\\2"), RefreshAllBootOptions, [&] {
    RefreshAllBootOptions();
    EXPECT_EQ(Descriptions(), (Lines{"B", "First system", "Second system"}));
  });
  EXPECT_EQ(GetBootOptionByNumber(5)->Tail.Flags, Rebound);

  // Both are uninstalled: the disk's own option comes back from the backup, in the first one's place.
  Machine.Variables.Put(BootNextVariable, BytesOf(u16{5}));
  UnderEveryFailure(plugIn(), RefreshAllBootOptions, [&] {
    RefreshAllBootOptions();
    DeleteVariable(BootNextVariable);
    EXPECT_EQ(Order(), (Numbers{1, 5}));
    EXPECT_EQ(Descriptions(), (Lines{"B", "A"}));
  });
}

TEST_F(Refreshing, SparesTheMakersOptions) {
  Store(1, u"Maker's disk", SataPath(3), Maker | Fixed);
  BackupBootOption(1, 2);
  DeleteFromOrder(1);
  Store(2, u"Renamed", SataPath(3), Maker | Fixed);
  Store(3, u"Bad backup", SataPath(4), Maker);
  Machine.Variables.Put({u"Boot00000003", VeyVariableGuid}, Bytes{1, 2, 3});
  Store(4, u"Inactive", SataPath(5), Maker, {}, 0);
  Store(5, u"Missing partition", ShortForm(GptPartition(9)), Maker);
  Store(6, u"A", SataPath(0), Maker | Fixed, BytesOf(AutoCreatedOptionGuid));
  Store(7, u"System", ShortForm(GptPartition('A')));
  PlugDisk(0, u"A", {Loader});

  RefreshAllBootOptions();
  EXPECT_EQ(Descriptions(), (Lines{"Maker's disk", "Bad backup", "Missing partition", "A", "System"}));
  EXPECT_FALSE(VariableExists({u"Boot00000002", VeyVariableGuid}));
}

// The sanitizers are the judges.
TEST_F(Refreshing, SurvivesAnyBytesInItsVariables) {
  PlugDisk(0, u"A", {Loader});
  Store(1, u"System", ShortForm(GptPartition('A')));
  Store(2, u"Stick", (Path{} / UsbWwidNode{} / UsbClassNode{}).File(Loader));
  Store(3, u"Legacy", Path{} / BbsNode{.DeviceType = BbsDeviceType::HardDisk}, 0, BytesOf(u16{1}));
  List(UefiBootOrder::Variable, {1, 2});
  RefreshAllBootOptions();

  const auto sound = Machine.Variables.Entries;
  std::mt19937 random(1);
  for (int round = 0; round < 1500; ++round) {
    Machine.Variables.Entries = sound;
    for (auto& entry : Machine.Variables.Entries) {
      if (random() % 3 == 0) entry.Data[random() % entry.Data.size()] = random() % 2 ? random() % 8 : random();
      if (random() % 16 == 0) entry.Data.resize(1 + random() % entry.Data.size());
    }
    NextBoot();
    Plug<LegacyBios>().Add(1, BbsDeviceType::HardDisk, 0x17);
    Plug<UsbDevice>(UsbPath(1), PciIds{});
    PlugDisk(0, u"A", {Loader});
    StartDriver();
    const usize blocks = Machine.Pool.LiveBlocks();
    for (BootLoadOption& option : GetBootOptions()) BootFromOption(option);
    RefreshAllBootOptions();
    ASSERT_EQ(Machine.Pool.LiveBlocks(), blocks);
  }
}

}  // namespace
}  // namespace vey::test
